// The stability test's GPU part on the real device, under the validation layer.
#include <gtest/gtest.h>

#include "bench/gpu/gpu_stress.h"
#include "suite/stress.h"
#include "suite/stress_verdict.h"
#include "support/small_gpu_config.h"
#include "support/vulkan_validation.h"

namespace hv {
namespace {

using StressOnGpu = hv::testing::ValidatedGpuTest;

TEST_F(StressOnGpu, TheCopyComesBackAsItsPattern) {
  auto gpu = GpuStress::open(1 << 20);
  ASSERT_TRUE(gpu) << gpu.error();
  for (uint64_t seed : {1ull, 0xC0FFEEull}) {
    auto digest = gpu->checked_copy(seed);
    ASSERT_TRUE(digest) << digest.error();
    EXPECT_EQ(*digest, copy_pattern_digest(1 << 20, seed));
  }
  EXPECT_NE(copy_pattern_digest(1 << 20, 1), copy_pattern_digest(1 << 20, 2));
  const auto rate = gpu->fp32_gflops(hv::testing::small_gpu_config());
  ASSERT_TRUE(rate);
  EXPECT_GT(*rate, 0);
  EXPECT_FALSE(GpuStress::open(12));  // not a whole number of words
}

TEST_F(StressOnGpu, ARoundLoadsTheGpuAndAFlippedBitInItsCopyIsAnError) {
  StressConfig c;
  c.seconds = 0.5;
  c.sections.cpu = false;
  c.sections.memory = false;
  c.gpu = hv::testing::small_gpu_config();
  c.gpu_seconds = 0.01;
  c.gpu_copy_bytes = 256 << 10;
  c.reference_seeds = 2;
  c.sample_seconds = 0.05;
  c.corrupt = [](int round, std::string_view kernel, unsigned) { return round == 2 && kernel == kGpuCopyLabel; };
  const StressRun run = run_stress(c, {}, nullptr);
  EXPECT_FALSE(run.gpu_name.empty());
  ASSERT_GE(run.rounds.size(), 3u);
  for (const StressRound& r : run.rounds) EXPECT_TRUE(r.gpu_gflops);
  ASSERT_EQ(run.errors.size(), 1u);
  EXPECT_EQ(run.errors[0].round, 2);
  EXPECT_EQ(run.errors[0].kernel, kGpuCopyLabel);
  EXPECT_EQ(run.errors[0].worker, kGpuWorker);
  EXPECT_EQ(judge_stress(run).overall, StressOverall::Unstable);
}

}  // namespace
}  // namespace hv
