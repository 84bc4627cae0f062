#pragma once
// Inference proxies: a 64 x 64 matrix product from the seed, once in 8-bit
// integers and once in floating point, timed in windows on one core.

#include <cstdint>
#include <string>
#include <vector>

#include "bench/cpu/cpu_config.h"
#include "core/run_report.h"

namespace hv {

inline constexpr size_t kMatrixOrder = 64;
inline constexpr size_t kMatrixEntries = kMatrixOrder * kMatrixOrder;
inline constexpr double kOperationsPerProduct = 2.0 * 64 * 64 * 64;

// Row-major: element (r, c) at r * 64 + c.
struct InferenceMatrices {
  std::vector<int8_t> a, b;   // -8 .. 8
  std::vector<float> af, bf;  // a and b times 0.125
};

// Drawn from h XOR the inference mask, alternating between A and B.
InferenceMatrices inference_matrices(uint64_t h);
std::vector<int32_t> reference_int_product(const InferenceMatrices& m);
// Each product rounded to float and added to a float accumulator in k order.
std::vector<float> reference_float_product(const InferenceMatrices& m);

// The timed operations: every multiply-add of the product into one accumulator.
int64_t int8_product_sum(const int8_t* a, const int8_t* b);
double fp16_proxy_product_sum(const float* af, const float* bf);

// The trails of the reference products: 4,096 little-endian 32-bit values.
std::string int_product_digest(const std::vector<int32_t>& product);
std::string float_product_digest(const std::vector<float>& product);

InferenceProxies measure_inference(uint64_t h, const InferenceConfig& config);

std::string inference_detail(const InferenceProxies& inference);

}  // namespace hv
