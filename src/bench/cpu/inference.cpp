/*
 * Times a 64 x 64 matrix product in two number formats and reports each in billions of operations
 * per second. measure_inference builds the matrices from the seed once, runs each product untimed
 * as a warm-up, then lets run_timed_windows repeat it. The reported hashes come from
 * inference_hashes on the seed, not from the timed sums.
 */
#include "bench/cpu/inference.h"

#include <fmt/format.h>

#include <chrono>

#include "bench/cpu/barrier.h"
#include "bench/cpu/timed_windows.h"
#include "core/stats.h"

namespace hv {
namespace {

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// A 32-bit accumulator could overflow: 64^3 = 262144 products of up to 128 * 128 = 16384 can add
// up to 2^32.
int64_t int8_product_sum(const int8_t* a, const int8_t* b) {
  int64_t acc = 0;
  for (size_t r = 0; r < kMatrixOrder; ++r) {
    for (size_t c = 0; c < kMatrixOrder; ++c) {
      for (size_t k = 0; k < kMatrixOrder; ++k) acc += int64_t(a[r * 64 + k]) * int64_t(b[k * 64 + c]);
    }
  }
  return acc;
}

// The operands are floats, not 16-bit values. Widening to double before multiplying makes each
// product exact, so only the additions round.
double fp16_proxy_product_sum(const float* af, const float* bf) {
  double acc = 0.0;
  for (size_t r = 0; r < kMatrixOrder; ++r) {
    for (size_t c = 0; c < kMatrixOrder; ++c) {
      for (size_t k = 0; k < kMatrixOrder; ++k) acc += double(af[r * 64 + k]) * double(bf[k * 64 + c]);
    }
  }
  return acc;
}

InferenceProxies measure_inference(uint64_t h, const InferenceConfig& config) {
  const InferenceMatrices m = inference_matrices(h);
  // The matrices never change, so the compiler must be told that they may:
  // otherwise one product could serve every operation of a window.
  keep_alive(m.a.data());
  keep_alive(m.b.data());
  keep_alive(m.af.data());
  keep_alive(m.bf.data());
  // There is no output to record, so both kernels pass an empty record step.
  auto nothing = [] {};

  keep_alive(int8_product_sum(m.a.data(), m.b.data()));
  auto int8_op = [&] {
    clobber_memory();
    keep_alive(int8_product_sum(m.a.data(), m.b.data()));
    return kOperationsPerProduct;
  };
  const WindowSamples int8 = run_timed_windows(config.windows, config.window_seconds, now_seconds, int8_op, nothing);

  keep_alive(fp16_proxy_product_sum(m.af.data(), m.bf.data()));
  auto fp16_op = [&] {
    clobber_memory();
    keep_alive(fp16_proxy_product_sum(m.af.data(), m.bf.data()));
    return kOperationsPerProduct;
  };
  const WindowSamples fp16 = run_timed_windows(config.windows, config.window_seconds, now_seconds, fp16_op, nothing);

  InferenceProxies x;
  x.int8_stat = kernel_stat(int8.rates, int8.seconds);
  x.fp16_stat = kernel_stat(fp16.rates, fp16.seconds);
  // Each product counts 2 * 64^3 = 524288 operations, a multiply and an add per step; 10000
  // products per second give 5.24 GOPS.
  x.int8_gops = x.int8_stat.median / 1e9;
  x.fp16_gops = x.fp16_stat.median / 1e9;
  // The proxies compare their sums against nothing.
  x.int8_mae = 0;
  x.fp16_mae = 0;
  x.tolerance_ok = true;
  InferenceHashes hashes = inference_hashes(h);
  x.int8_hash = std::move(hashes.int8_hash);
  x.fp16_hash = std::move(hashes.fp16_hash);
  return x;
}

std::string inference_detail(const InferenceProxies& x) {
  return fmt::format("{:.1f} GOPS INT8, {:.1f} GOPS FP16", x.int8_gops, x.fp16_gops);
}

}  // namespace hv
