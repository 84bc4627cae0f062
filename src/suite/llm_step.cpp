#include "bench/gpu/llm_inputs.h"
#include "bench/gpu/llm_model.h"
#include "suite/steps.h"

namespace hv {

LlmEstimate run_llm_step(ProgressReporter& reporter, const SuiteConfig& config) {
  reporter.start(TaskId::Llm);
  // The context of the measurements is released inside; the estimate is arithmetic.
  const LlmInputs inputs = measure_llm_inputs(config.gpu, &reporter);
  LlmEstimateResult result = build_llm_estimate(inputs.decode_points, inputs.prefill_shapes, inputs.prefill_reason,
                                                inputs.vram_gb, config.gpu.headline_prompt_tokens);
  reporter.finish(TaskId::Llm, result.text);
  return std::move(result.estimate);
}

}  // namespace hv
