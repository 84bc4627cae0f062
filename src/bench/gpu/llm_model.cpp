/*
 * Turns measured read bandwidth and GEMM rates into modeled tokens per second, without touching
 * the GPU. build_llm_estimate first copies the decode points and picks one, then copies the
 * prefill shapes and looks up the headline prompt length. Rates are derived from the unrounded
 * measurements and rounded once when stored. The summary text is written last, because it reads
 * the fields filled before it.
 */
#include "bench/gpu/llm_model.h"

#include <fmt/format.h>

#include "core/stats.h"
#include "core/text.h"

namespace hv {
namespace {

// Test set 5.
constexpr double kPrefillPerGflop = 0.0625;  // 16 GFLOP per token: 2 x 8 billion parameters
// These sizes and the GFLOP per token are repeated as text in kLlmModel and kLlmFormula, so a
// change here needs the same change there.
constexpr double kWeights8BGb = 4.8;
constexpr double kWeights70BGb = 42.0;
constexpr uint32_t k70BFitVramGb = 47;  // 42 GB of weights plus a KV-cache allowance

constexpr const char* kLlmModel = "Prefill/decode 8B (Q4 weights 4.8 GB, 16 GFLOP/token); decode 70B Q4 (42 GB)";
constexpr const char* kLlmFormula =
    "Prefill tok/s = measured FP16 GEMM GFLOP/s / 16 GFLOP per token (2 x 8B parameters). Decode tok/s = 0.7 x "
    "measured device read bandwidth GB/s / model size GB (4.8 GB for 8B Q4, 42 GB for 70B Q4).";

}  // namespace

LlmEstimateResult build_llm_estimate(std::span<const DecodeMeasurement> decode_points,
                                     std::span<const PrefillMeasurement> prefill_shapes,
                                     const std::optional<std::string>& prefill_reason, uint32_t vram_gb,
                                     uint32_t headline_prompt_tokens) {
  LlmEstimate e;
  const DecodeMeasurement* choice = nullptr;
  std::vector<std::string> failures;
  for (const DecodeMeasurement& p : decode_points) {
    e.llmDecodePoints.push_back(
        {p.bytes, p.bandwidth_gbs ? std::optional<double>(round3(*p.bandwidth_gbs)) : std::nullopt, p.method});
    // The pointer refers into the caller's span and is used only within this call.
    if (p.bandwidth_gbs && (!choice || p.bytes >= choice->bytes)) choice = &p;
    // Collected for successes too, but read only when no point has a bandwidth, and then every
    // entry holds a failure reason.
    failures.push_back(fmt::format("{} B: {}", p.bytes, p.method));
  }
  if (choice) {
    const double bw = *choice->bandwidth_gbs;
    e.llmDecodeBandwidthGBs = round3(bw);
    e.llmDecodeBufferBytes = choice->bytes;
    // With the 0.7 of the formula text, 100 GB/s gives 0.7 x 100 / 4.8 = 14.583 tok/s for 8B and
    // 1.667 for 70B. The 70B value stays empty below 47 GB of VRAM, which the text reports as not
    // fitting.
    e.llmDecodeToks8B = round3(kDecodeEfficiency * bw / kWeights8BGb);
    if (vram_gb >= k70BFitVramGb) e.llmDecodeToks70B = round3(kDecodeEfficiency * bw / kWeights70BGb);
  } else {
    e.llmDecodeUnavailableReason = join(failures, "; ");
  }

  for (const PrefillMeasurement& s : prefill_shapes) {
    PrefillShape shape{s.prompt_tokens, std::nullopt, std::nullopt, s.method};
    if (s.gemm_gflops) {
      shape.gemmGflops = round3(*s.gemm_gflops);
      // 1600 GFLOP/s x 0.0625 = 100 tok/s.
      shape.prefillToks = round3(*s.gemm_gflops * kPrefillPerGflop);
    }
    e.llmPrefillShapes.push_back(std::move(shape));
  }
  // Looked up after the loop above has finished, since a growing vector would move its elements
  // and leave this pointer dangling.
  const PrefillShape* headline = nullptr;
  for (const PrefillShape& s : e.llmPrefillShapes) {
    if (s.promptTokens == headline_prompt_tokens) {
      headline = &s;
      break;
    }
  }
  if (headline && headline->gemmGflops) {
    e.llmPrefillGflops = headline->gemmGflops;
    e.llmPrefillToks = headline->prefillToks;
  } else {
    e.llmPrefillUnavailableReason = prefill_reason;
  }

  e.llmModel = kLlmModel;
  e.llmMethod = "modeled";
  e.llmFormula = kLlmFormula;

  std::string text;
  // Decides only the text: prefill figures already stored in the estimate stay there.
  if (!choice) {
    text = "modeled LLM numbers unavailable (no usable Vulkan measurements)";
  } else {
    const std::string prefill =
        e.llmPrefillToks ? fmt::format("{:.1f} tok/s prefill", *e.llmPrefillToks) : std::string("prefill N/A");
    const std::string decode70 = e.llmDecodeToks70B ? fmt::format("{:.1f} tok/s 70B Q4", *e.llmDecodeToks70B)
                                                    : std::string("70B Q4 does not fit");
    text = fmt::format("modeled: {}, {:.1f} tok/s 8B Q4, {}", prefill, *e.llmDecodeToks8B, decode70);
  }
  return {std::move(e), std::move(text)};
}

}  // namespace hv
