/*
 * Checks build_llm_estimate, which turns measured read bandwidth and FP16 GEMM rates into modeled
 * token rates and a one-line summary. Each test fills an Inputs, sends it through build and
 * compares both the estimate's optional fields and the text. Decode and prefill are settled
 * separately, so a failure on one side must leave the other side's fields intact. Doubles are
 * compared exactly, which works because the estimate holds values rounded to three decimals.
 */
#include "bench/gpu/llm_model.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

// Method texts for points that were measured. A failed point has no value and carries its failure
// reason in this same slot.
constexpr const char* kRead = "median of 3 timed passes after 1 warm-up; source read only";
constexpr const char* kGemm = "FP16 tiled GEMM, f32 accumulate; median timing of 5 dispatches";
constexpr const char* kNoContext = "no Vulkan compute device was available";

// Tests fill this by position, so the member order matters. Trailing members may be left out; the
// default of 24 then leaves too little memory for the 70B model.
struct Inputs {
  std::vector<DecodeMeasurement> decode;
  std::vector<PrefillMeasurement> prefill;
  std::optional<std::string> prefill_reason;
  uint32_t vram_gb = 24;
};

LlmEstimateResult build(const Inputs& in) {
  return build_llm_estimate(in.decode, in.prefill, in.prefill_reason, in.vram_gb);
}

// At 16 GFLOP per token these give 10000 / 16 = 625 and 8000 / 16 = 500 tok/s. The 4096 entry
// comes first, so index 1 is the short prompt.
const std::vector<PrefillMeasurement> kGemmAt10000 = {{4096, 10000.0, kGemm}, {512, 8000.0, kGemm}};

TEST(LlmEstimate, LargestMeasuredBufferDecides) {
  LlmEstimateResult r = build({{{1'000'000'000, 400.0, kRead}, {4'000'000'000, 410.0, kRead}}, kGemmAt10000});
  const LlmEstimate& e = r.estimate;
  EXPECT_EQ(e.llmDecodeBufferBytes, 4'000'000'000u);
  EXPECT_EQ(e.llmDecodeBandwidthGBs, 410.0);
  EXPECT_EQ(e.llmDecodeToks8B, 59.792);  // round3(0.7 x 410 / 4.8)
  EXPECT_FALSE(e.llmDecodeToks70B.has_value());
  EXPECT_FALSE(e.llmDecodeUnavailableReason.has_value());
  EXPECT_EQ(e.llmPrefillToks, 625.0);
  EXPECT_EQ(e.llmPrefillGflops, 10000.0);
  EXPECT_FALSE(e.llmPrefillUnavailableReason.has_value());
  EXPECT_EQ(r.text, "modeled: 625.0 tok/s prefill, 59.8 tok/s 8B Q4, 70B Q4 does not fit");
  // ASSERT rather than EXPECT, because the next line indexes the vector and must not run if it is
  // too short.
  ASSERT_EQ(e.llmPrefillShapes.size(), 2u);
  EXPECT_EQ(e.llmPrefillShapes[1].prefillToks, 500.0);
  EXPECT_EQ(e.llmModel, "Prefill/decode 8B (Q4 weights 4.8 GB, 16 GFLOP/token); decode 70B Q4 (42 GB)");
  EXPECT_EQ(e.llmMethod, "modeled");
  EXPECT_EQ(e.llmFormula,
            "Prefill tok/s = measured FP16 GEMM GFLOP/s / 16 GFLOP per token (2 x 8B parameters). Decode tok/s = "
            "0.7 x measured device read bandwidth GB/s / model size GB (4.8 GB for 8B Q4, 42 GB for 70B Q4).");
}

// The larger buffer would win on size, but it has no bandwidth and must be passed over. It still
// stays in the point list with its reason, so a reader can see why the smaller buffer was used.
TEST(LlmEstimate, FailedLargeBufferFallsBackToTheSmallOne) {
  const std::string range = "4.0 GB read buffer exceeds maxStorageBufferRange (2.1 GB)";
  LlmEstimateResult r = build({{{1'000'000'000, 123.4564, kRead}, {4'000'000'000, std::nullopt, range}}, {}});
  EXPECT_EQ(r.estimate.llmDecodeBufferBytes, 1'000'000'000u);
  EXPECT_EQ(r.estimate.llmDecodeBandwidthGBs, 123.456);
  ASSERT_EQ(r.estimate.llmDecodePoints.size(), 2u);
  EXPECT_EQ(r.estimate.llmDecodePoints[0].bandwidthGBs, 123.456);
  EXPECT_FALSE(r.estimate.llmDecodePoints[1].bandwidthGBs.has_value());
  EXPECT_EQ(r.estimate.llmDecodePoints[1].method, range);
}

// With equal sizes, a strictly-greater size test would keep the first point and yield 100.0.
TEST(LlmEstimate, EqualSizesTakeTheLaterPoint) {
  LlmEstimateResult r = build({{{1'000'000'000, 100.0, kRead}, {1'000'000'000, 200.0, kRead}}, {}});
  EXPECT_EQ(r.estimate.llmDecodeBandwidthGBs, 200.0);
}

// Pins both sides of the memory limit for the 70B model. 46 is already more than the 42 GB of
// weights and is still refused, so the fit rule demands headroom beyond the weights.
TEST(LlmEstimate, SeventyBillionNeedsFortySevenGib) {
  Inputs in{{{1'000'000'000, 600.0, kRead}}, kGemmAt10000};
  in.vram_gb = 47;
  LlmEstimateResult fits = build(in);
  EXPECT_EQ(fits.estimate.llmDecodeToks70B, 10.0);  // 0.7 x 600 / 42
  EXPECT_EQ(fits.text, "modeled: 625.0 tok/s prefill, 87.5 tok/s 8B Q4, 10.0 tok/s 70B Q4");
  in.vram_gb = 46;
  EXPECT_FALSE(build(in).estimate.llmDecodeToks70B.has_value());
}

// With no prefill points the caller's reason is passed through unchanged, and the text says N/A
// while the decode rates stay.
TEST(LlmEstimate, PrefillAbsentTexts) {
  const std::string f16 =
      "Vulkan device Old GPU does not expose shaderFloat16; the V3DV driver cannot run the FP16 kernel";
  Inputs in{{{1'000'000'000, 600.0, kRead}}, {}, f16, 64};
  LlmEstimateResult r = build(in);
  EXPECT_TRUE(r.estimate.llmPrefillShapes.empty());
  EXPECT_FALSE(r.estimate.llmPrefillToks.has_value());
  EXPECT_FALSE(r.estimate.llmPrefillGflops.has_value());
  EXPECT_EQ(r.estimate.llmPrefillUnavailableReason, f16);
  EXPECT_EQ(r.text, "modeled: prefill N/A, 87.5 tok/s 8B Q4, 10.0 tok/s 70B Q4");
  // Only the memory size changes here. The 8B rate stays at 0.7 x 600 / 4.8 = 87.5 because it
  // depends on bandwidth, while the 70B figure drops out.
  in.vram_gb = 8;
  EXPECT_EQ(build(in).text, "modeled: prefill N/A, 87.5 tok/s 8B Q4, 70B Q4 does not fit");
}

TEST(LlmEstimate, OnlyTheHeadlinePromptLengthDecidesPrefill) {
  const std::string failed = "FP16 GEMM dispatch returned no valid grid result";
  // A failed short prompt next to a measured long one: prefill stays.
  LlmEstimateResult ok = build({{{1'000'000'000, 48.0, kRead}},
                                {{4096, 1600.0, kGemm}, {512, std::nullopt, failed}},
                                failed});
  // 1600 / 16 = 100. A reason was handed over as well, but it must be dropped once the 4096 prompt
  // has a rate.
  EXPECT_EQ(ok.estimate.llmPrefillToks, 100.0);
  EXPECT_FALSE(ok.estimate.llmPrefillUnavailableReason.has_value());
  EXPECT_FALSE(ok.estimate.llmPrefillShapes[1].gemmGflops.has_value());
  EXPECT_FALSE(ok.estimate.llmPrefillShapes[1].prefillToks.has_value());
  EXPECT_EQ(ok.estimate.llmPrefillShapes[1].method, failed);

  // The long prompt failed: the reason handed over is shown.
  LlmEstimateResult bad = build({{{1'000'000'000, 48.0, kRead}},
                                 {{4096, std::nullopt, failed}, {512, 900.0, kGemm}},
                                 failed});
  EXPECT_FALSE(bad.estimate.llmPrefillToks.has_value());
  EXPECT_EQ(bad.estimate.llmPrefillUnavailableReason, failed);
  // The short prompt keeps its own rate, 900 / 16 = 56.25, but must not stand in for the missing
  // headline figure.
  EXPECT_EQ(bad.estimate.llmPrefillShapes[1].prefillToks, 56.25);
  EXPECT_EQ(bad.text, "modeled: prefill N/A, 7.0 tok/s 8B Q4, 70B Q4 does not fit");
}

TEST(LlmEstimate, NoUsableDecodeMeasurement) {
  LlmEstimateResult r = build({{{1'000'000'000, std::nullopt, "could not allocate 1.0 GB device read buffer"},
                                {4'000'000'000, std::nullopt, "read dispatch returned no result"}},
                               kGemmAt10000});
  // The reasons of the failed points are joined in input order, each prefixed with its buffer size
  // in bytes.
  EXPECT_EQ(r.estimate.llmDecodeUnavailableReason,
            "1000000000 B: could not allocate 1.0 GB device read buffer; 4000000000 B: read dispatch returned no "
            "result");
  EXPECT_FALSE(r.estimate.llmDecodeToks8B.has_value());
  EXPECT_FALSE(r.estimate.llmDecodeBandwidthGBs.has_value());
  EXPECT_FALSE(r.estimate.llmDecodeBufferBytes.has_value());
  EXPECT_EQ(r.estimate.llmPrefillToks, 625.0);  // the prefill side is still recorded
  // The summary hinges on decode: without a decode rate it reports everything as unavailable, even
  // though 625 tok/s of prefill was recorded above.
  EXPECT_EQ(r.text, "modeled LLM numbers unavailable (no usable Vulkan measurements)");
}

TEST(LlmEstimate, NoComputeContext) {
  LlmEstimateResult r = build({{}, {}, kNoContext, 0});
  EXPECT_TRUE(r.estimate.llmDecodePoints.empty());
  EXPECT_TRUE(r.estimate.llmPrefillShapes.empty());
  // The optional must hold a value here, since an empty optional never compares equal to a string.
  EXPECT_EQ(r.estimate.llmDecodeUnavailableReason, "");
  EXPECT_EQ(r.estimate.llmPrefillUnavailableReason, kNoContext);
  EXPECT_EQ(r.text, "modeled LLM numbers unavailable (no usable Vulkan measurements)");
}

TEST(LlmEstimate, RoundsToThreeDecimalsHalvesAwayFromZero) {
  // 1.0625 x 1000 is exactly 1062.5; 0.7 x 1.0625 / 4.8 = 0.15494...
  LlmEstimateResult r = build({{{1'000'000'000, 1.0625, kRead}}, {{4096, 2.0004999, kGemm}}});
  // 1.0625 is exact in binary, so this is a true tie; rounding halves to even would give 1.062
  // instead.
  EXPECT_EQ(r.estimate.llmDecodeBandwidthGBs, 1.063);
  EXPECT_EQ(r.estimate.llmDecodePoints[0].bandwidthGBs, 1.063);
  EXPECT_EQ(r.estimate.llmDecodeToks8B, 0.155);
  EXPECT_EQ(r.estimate.llmPrefillGflops, 2.0);
  EXPECT_EQ(r.estimate.llmPrefillToks, 0.125);  // from the unrounded rate: 0.12503...
}

}  // namespace
}  // namespace hv
