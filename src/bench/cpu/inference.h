#pragma once
// Inference proxies: a 64 x 64 matrix product from the seed, once in 8-bit
// integers and once in floating point, timed in windows on one core.

#include <cstdint>
#include <string>

#include "bench/cpu/cpu_config.h"
#include "core/inference_reference.h"
#include "core/run_report.h"

namespace hv {

inline constexpr double kOperationsPerProduct = 2.0 * 64 * 64 * 64;

// The timed operations: every multiply-add of the product into one accumulator.
int64_t int8_product_sum(const int8_t* a, const int8_t* b);
double fp16_proxy_product_sum(const float* af, const float* bf);

InferenceProxies measure_inference(uint64_t h, const InferenceConfig& config);

std::string inference_detail(const InferenceProxies& inference);

}  // namespace hv
