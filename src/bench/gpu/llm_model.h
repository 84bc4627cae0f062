#pragma once
// Modeled local-LLM figures: pure arithmetic over measured GPU rates.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/run_report.h"

namespace hv {

// One read-bandwidth measurement: the unrounded GB/s, or none with the
// failure reason as its method.
struct DecodeMeasurement {
  uint64_t bytes = 0;
  std::optional<double> bandwidth_gbs;
  std::string method;
};

// One FP16 GEMM measurement: the unrounded GFLOP/s, or none with the reason.
struct PrefillMeasurement {
  uint32_t prompt_tokens = 0;
  std::optional<double> gemm_gflops;
  std::string method;
};

struct LlmEstimateResult {
  LlmEstimate estimate;
  std::string text;  // the task text of test set 5
};

// The modeled prefill and decode rates, with every value rounded to three
// decimals. Decode uses the largest measured buffer (the later of equal
// sizes); prefill the first shape of `headline_prompt_tokens` tokens. Without
// a decode choice the text says the numbers are unavailable.
LlmEstimateResult build_llm_estimate(std::span<const DecodeMeasurement> decode_points,
                                     std::span<const PrefillMeasurement> prefill_shapes,
                                     const std::optional<std::string>& prefill_reason, uint32_t vram_gb,
                                     uint32_t headline_prompt_tokens = 4096);

}  // namespace hv
