/*
 * Checks the sustained processor measurement from its arithmetic to the text shown for the task.
 * Hand-made window rates go through sustained_windows, where the expected figures can be worked
 * out on paper. One short real run goes through measure_cpu_sustained; its timings vary, so only
 * the hash is compared exactly and the figures just have to lie in range. The remaining tests fill
 * a SustainedSummary by hand to check the frame-rate fields and the detail line.
 */
#include "bench/cpu/sustained.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/hashes.h"

namespace hv {
namespace {

TEST(SustainedWindows, TwelveRisingWindows) {
  std::vector<double> rates;
  for (int r = 90; r <= 101; ++r) rates.push_back(r);
  SustainedWindows w = sustained_windows(rates, 12 * 100e6, 12.0);
  EXPECT_DOUBLE_EQ(w.window_stat.median, 96.0);  // index 6 of the sorted list
  // Stability is the slowest window over the fastest, 90 / 101 = 89.11%, and the spread is the
  // remaining 10.89%.
  EXPECT_NEAR(w.cpu_stability_percent, 89.11, 0.005);
  EXPECT_NEAR(w.window_stat.spread_percent, 10.89, 0.005);
  EXPECT_DOUBLE_EQ(w.window_stat.spread_percent, 100.0 - w.cpu_stability_percent);
  EXPECT_TRUE(w.window_stat.flagged);
  EXPECT_DOUBLE_EQ(w.window_stat.seconds, 12.0);
  // 1.2e9 units of work in 12 s make 100 million per second, the scale of cpu_multi.
  EXPECT_DOUBLE_EQ(w.cpu_multi, 100.0);
}

TEST(SustainedWindows, NanIsIgnoredAndNothingIsZero) {
  const std::vector<double> with_nan = {100.0, std::nan(""), 95.0};
  SustainedWindows w = sustained_windows(with_nan, 0, 0);
  // 95 / 100 with the NaN window left out.
  EXPECT_DOUBLE_EQ(w.cpu_stability_percent, 95.0);
  EXPECT_FALSE(w.window_stat.flagged);
  EXPECT_DOUBLE_EQ(w.cpu_multi, 0.0);

  SustainedWindows none = sustained_windows({}, 0, 0);
  EXPECT_EQ(none.window_stat.median, 0.0);
  EXPECT_EQ(none.cpu_stability_percent, 0.0);
  EXPECT_EQ(none.window_stat.spread_percent, 0.0);
}

TEST(SustainedCpu, EvenThreadCountLeavesOnlyTheSeedInTheHash) {
  CpuSustainedConfig config;
  config.window_seconds = 0.001;
  config.windows = 3;
  const uint64_t h = seed_hash("seed");
  SustainedOutcome out = measure_cpu_sustained(h, 2, config);
  ASSERT_FALSE(out.failure.has_value());
  // Equal checksums of two workers cancel: two recorded windows of zeros.
  DataTrail zeros;
  zeros.feed_u64_le(0);
  zeros.feed_u64_le(0);
  EXPECT_EQ(out.output_hash, seeded_trail_hash(h, zeros.hex_digest()));
  EXPECT_GT(out.summary.cpu_multi, 0.0);
  EXPECT_GT(out.window_stat.seconds, 0.0);
  EXPECT_GT(out.summary.cpu_stability_percent, 0.0);
  EXPECT_LE(out.summary.cpu_stability_percent, 100.0);
}

TEST(SustainedCpu, FpsFieldsFromTheSustainedScene) {
  SustainedSummary s;
  apply_sustained_fps(s, std::nullopt);
  EXPECT_EQ(s.fps_scene, "Instancing");
  EXPECT_EQ(s.fps_avg, 0.0);

  FpsResult fps;
  fps.sustained_stability_percent = 97.5;
  apply_sustained_fps(s, fps);  // the sustained run failed
  EXPECT_EQ(s.fps_scene, "Instancing");
  // The 97.5 is not taken over while fps.sustained is empty.
  EXPECT_EQ(s.fps_stability_percent, 0.0);

  fps.sustained = FpsScene{.name = "Lighting", .avg = 143.5};
  apply_sustained_fps(s, fps);
  EXPECT_EQ(s.fps_scene, "Lighting");
  EXPECT_EQ(s.fps_avg, 143.5);
  EXPECT_EQ(s.fps_stability_percent, 97.5);
}

TEST(SustainedCpu, TaskTextAlwaysNamesThirteenWindows) {
  SustainedSummary s;
  s.cpu_multi = 612.4;
  s.cpu_stability_percent = 98.6;
  EXPECT_EQ(sustained_detail(s), "612 Mwork/s sustained, 99% of peak across 13 windows");
}

}  // namespace
}  // namespace hv
