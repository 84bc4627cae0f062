#pragma once
// Modeled local-LLM figures: pure arithmetic over measured GPU rates.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/run_report.h"

namespace hv {

enum class FitState { NoFit, Fits, Unknown };

struct ModelFit {
  std::string name;
  double weights_gb = 0;
  double tokens_per_second = 0;
  FitState fit = FitState::Unknown;
};

// Decode rate and fits-in-VRAM verdict for six model sizes, from the copy
// bandwidth (GB/s) and the VRAM size (whole GiB, 0 = unknown). Empty when
// the bandwidth is not above 0.
std::vector<ModelFit> model_fit_table(double copy_gbs, uint32_t vram_gb);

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
