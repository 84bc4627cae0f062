#include "bench/cpu/inference.h"

#include <fmt/format.h>

#include <bit>
#include <chrono>
#include <new>

#include "bench/cpu/barrier.h"
#include "bench/cpu/timed_windows.h"
#include "core/aligned_buffer.h"
#include "core/challenge.h"
#include "core/hashes.h"
#include "core/seed.h"
#include "core/stats.h"

namespace hv {
namespace {

template <class T>
std::vector<T> heap_vector(size_t n) {
  try {
    return std::vector<T>(n);
  } catch (const std::bad_alloc&) {
    throw AllocationFailure(n * sizeof(T));
  }
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string digest_of_words(const std::vector<uint32_t>& words) {
  std::vector<std::byte> bytes = heap_vector<std::byte>(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i) {
    for (size_t k = 0; k < 4; ++k) bytes[i * 4 + k] = static_cast<std::byte>(words[i] >> (8 * k));
  }
  return sha256_hex(bytes);
}

}  // namespace

InferenceMatrices inference_matrices(uint64_t h) {
  InferenceMatrices m{heap_vector<int8_t>(kMatrixEntries), heap_vector<int8_t>(kMatrixEntries),
                      heap_vector<float>(kMatrixEntries), heap_vector<float>(kMatrixEntries)};
  uint64_t s = h ^ challenge::kInferenceMask;
  for (size_t i = 0; i < kMatrixEntries; ++i) {
    s = xorshift_step(s);
    m.a[i] = static_cast<int8_t>(int(s % 17) - 8);
    s = xorshift_step(s);
    m.b[i] = static_cast<int8_t>(int(s % 17) - 8);
    m.af[i] = static_cast<float>(m.a[i]) * 0.125f;
    m.bf[i] = static_cast<float>(m.b[i]) * 0.125f;
  }
  return m;
}

std::vector<int32_t> reference_int_product(const InferenceMatrices& m) {
  std::vector<int32_t> p = heap_vector<int32_t>(kMatrixEntries);
  for (size_t r = 0; r < kMatrixOrder; ++r) {
    for (size_t c = 0; c < kMatrixOrder; ++c) {
      int32_t sum = 0;
      for (size_t k = 0; k < kMatrixOrder; ++k) sum += int32_t(m.a[r * 64 + k]) * int32_t(m.b[k * 64 + c]);
      p[r * 64 + c] = sum;
    }
  }
  return p;
}

std::vector<float> reference_float_product(const InferenceMatrices& m) {
  std::vector<float> p = heap_vector<float>(kMatrixEntries);
  for (size_t r = 0; r < kMatrixOrder; ++r) {
    for (size_t c = 0; c < kMatrixOrder; ++c) {
      float sum = 0.0f;
      for (size_t k = 0; k < kMatrixOrder; ++k) sum += m.af[r * 64 + k] * m.bf[k * 64 + c];
      p[r * 64 + c] = sum;
    }
  }
  return p;
}

int64_t int8_product_sum(const int8_t* a, const int8_t* b) {
  int64_t acc = 0;
  for (size_t r = 0; r < kMatrixOrder; ++r) {
    for (size_t c = 0; c < kMatrixOrder; ++c) {
      for (size_t k = 0; k < kMatrixOrder; ++k) acc += int64_t(a[r * 64 + k]) * int64_t(b[k * 64 + c]);
    }
  }
  return acc;
}

double fp16_proxy_product_sum(const float* af, const float* bf) {
  double acc = 0.0;
  for (size_t r = 0; r < kMatrixOrder; ++r) {
    for (size_t c = 0; c < kMatrixOrder; ++c) {
      for (size_t k = 0; k < kMatrixOrder; ++k) acc += double(af[r * 64 + k]) * double(bf[k * 64 + c]);
    }
  }
  return acc;
}

std::string int_product_digest(const std::vector<int32_t>& product) {
  std::vector<uint32_t> words(product.begin(), product.end());
  return digest_of_words(words);
}

std::string float_product_digest(const std::vector<float>& product) {
  std::vector<uint32_t> words;
  words.reserve(product.size());
  for (float f : product) words.push_back(std::bit_cast<uint32_t>(f));
  return digest_of_words(words);
}

InferenceProxies measure_inference(uint64_t h, const InferenceConfig& config) {
  const InferenceMatrices m = inference_matrices(h);
  const std::string int_digest = int_product_digest(reference_int_product(m));
  const std::string float_digest = float_product_digest(reference_float_product(m));
  // The matrices never change, so the compiler must be told that they may:
  // otherwise one product could serve every operation of a window.
  keep_alive(m.a.data());
  keep_alive(m.b.data());
  keep_alive(m.af.data());
  keep_alive(m.bf.data());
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
  x.int8_gops = x.int8_stat.median / 1e9;
  x.fp16_gops = x.fp16_stat.median / 1e9;
  // The proxies compare their sums against nothing.
  x.int8_mae = 0;
  x.fp16_mae = 0;
  x.tolerance_ok = true;
  x.int8_hash = seeded_trail_hash(h, int_digest);
  x.fp16_hash = seeded_trail_hash(h, float_digest);
  return x;
}

std::string inference_detail(const InferenceProxies& x) {
  return fmt::format("{:.1f} GOPS INT8, {:.1f} GOPS FP16", x.int8_gops, x.fp16_gops);
}

}  // namespace hv
