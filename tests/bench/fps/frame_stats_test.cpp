#include "bench/fps/frame_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

namespace hv {
namespace {

std::vector<double> shuffled_ms(int count) {
  std::vector<double> t(static_cast<size_t>(count));
  std::iota(t.begin(), t.end(), 1.0);
  for (double& v : t) v /= 1000.0;
  std::shuffle(t.begin(), t.end(), std::mt19937(7));
  return t;
}

TEST(FrameStats, LowAndP99Table) {
  struct Case {
    std::vector<double> times;
    double low1, p99_ms;
  };
  const Case cases[] = {
      {{}, 0, 0},
      {{0.02}, 50, 20},
      // 150 frames of 1..150 ms: the two slowest (ceil 1.5) and the 149th fastest.
      {shuffled_ms(150), 1.0 / 0.1495, 149},
      // 100 frames: one slowest frame, the 99th fastest.
      {shuffled_ms(100), 10, 99},
      // 201 frames: ceil(2.01) = 3 slowest, rank ceil(198.99) = 199.
      {shuffled_ms(201), 1.0 / 0.200, 199},
      {{0.0, 0.0}, 1e9, 0},  // a zero frame time is floored, never divides by zero
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.times.size());
    EXPECT_NEAR(one_percent_low(c.times), c.low1, c.low1 * 1e-12);
    EXPECT_NEAR(p99_frame_time_ms(c.times), c.p99_ms, 1e-9);
  }
}

std::vector<double> pass_at(double fps, int frames) {
  return std::vector<double>(static_cast<size_t>(frames), 1 / fps);
}

TEST(FrameStats, SceneFiguresAreMediansOfPasses) {
  const std::vector<std::vector<double>> passes = {pass_at(100, 100), pass_at(110, 110), pass_at(90, 90)};
  SceneFigures f = scene_figures(passes);
  EXPECT_NEAR(f.avg, 100, 1e-9);
  EXPECT_NEAR(f.spread_percent, 20, 1e-9);
  EXPECT_NEAR(f.low1, 100, 1e-9);
  EXPECT_NEAR(f.p99_frame_time_ms, 10, 1e-9);
  EXPECT_EQ(f.frames, 300u);

  // One slow frame in one pass moves that pass's low but not the median low.
  std::vector<std::vector<double>> spiky = {pass_at(100, 100), pass_at(100, 100), pass_at(100, 100)};
  spiky[1][5] = 0.05;
  f = scene_figures(spiky);
  EXPECT_NEAR(f.low1, 100, 1e-9);
  EXPECT_NEAR(f.p99_frame_time_ms, 10, 1e-9);

  EXPECT_EQ(scene_figures({}).avg, 0);
  EXPECT_EQ(scene_figures({}).spread_percent, 0);
}

TEST(FrameStats, SustainedStability) {
  // 60, 60 and 45 fps windows.
  std::vector<double> times;
  for (double fps : {60.0, 60.0, 45.0}) {
    for (int i = 0; i < static_cast<int>(fps) * 5; ++i) times.push_back(1 / fps);
  }
  SustainedFigures f = sustained_figures(times, std::vector<double>{60, 60, 45});
  EXPECT_NEAR(f.stability_percent, 75, 1e-9);
  EXPECT_NEAR(f.spread_percent, 25, 1e-9);
  EXPECT_NEAR(f.avg, 825 / 15.0, 1e-9);
  EXPECT_EQ(f.frames, 825u);
  EXPECT_NEAR(f.low1, 45, 1e-9);

  // Without windows both extremes are the average: fully stable.
  f = sustained_figures(std::vector<double>{0.1, 0.1}, {});
  EXPECT_NEAR(f.stability_percent, 100, 1e-9);
  // A largest window rate of 0 gives 0, not a division by zero.
  EXPECT_EQ(sustained_figures({}, std::vector<double>{0, 0}).stability_percent, 0);
}

TEST(FrameStats, ThermalThresholds) {
  struct Case {
    std::optional<double> celsius;
    std::string_view state;
  };
  const Case cases[] = {
      {std::nullopt, "unknown"}, {0.0, "unknown"},   {-3.0, "unknown"},   {0.5, "nominal"},
      {69.99, "nominal"},        {70.0, "fair"},     {84.9, "fair"},      {85.0, "serious"},
      {94.99, "serious"},        {95.0, "critical"}, {120.0, "critical"},
  };
  for (const auto& c : cases) EXPECT_EQ(thermal_state_for(c.celsius), c.state) << c.celsius.value_or(-999);
}

}  // namespace
}  // namespace hv
