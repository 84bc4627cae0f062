#include "bench/fps/frame_timing.h"

#include <gtest/gtest.h>

#include "bench/fps/frame_stats.h"

namespace hv {
namespace {

// A simulated clock that only moves when a frame renders. Durations are whole
// units so that every comparison is exact.
struct FakeGpu {
  double now = 0;
  std::vector<uint32_t> counters;
  std::function<double(double now)> frame_time = [](double) { return 1.0; };
  // Zero-based index of the call that fails. A failed call records no counter, so the size stays
  // the same and every later call fails too.
  std::optional<uint32_t> fail_at_call;

  FrameFn frame() {
    // Captures this, so the FakeGpu must stay alive and in place while the function is in use.
    return [this](uint32_t counter) -> std::optional<double> {
      if (fail_at_call && counters.size() == *fail_at_call) return std::nullopt;
      counters.push_back(counter);
      const double t = frame_time(now);
      now += t;
      return t;
    };
  }
  SecondsClock clock() {
    return [this] { return now; };
  }
};

FpsConfig unit_config() {
  FpsConfig c;
  c.warmup_frames = 10;
  c.passes = 3;
  c.pass_seconds = 4;
  return c;
}

TEST(FrameTiming, PassesCountFromTheirOwnStretchOfAnimation) {
  FakeGpu gpu;
  auto passes = time_scene_passes(gpu.frame(), gpu.clock(), unit_config(), PassCounters::Separated);
  ASSERT_TRUE(passes);
  ASSERT_EQ(passes->size(), 3u);
  for (const auto& p : *passes) EXPECT_EQ(p.size(), 4u);  // warm-up frames are not timed
  // Ten warm-up frames, then four 1-unit frames per pass. Pass k starts at k * 10000 + 10, so the
  // third covers 20010 to 20013.
  const std::vector<uint32_t> expected = {0,  1,  2,  3,     4,     5,     6,     7,     8,     9,     10,
                                          11, 12, 13, 10010, 10011, 10012, 10013, 20010, 20011, 20012, 20013};
  EXPECT_EQ(gpu.counters, expected);
}

TEST(FrameTiming, RayTracedPassesRunTheCounterOn) {
  FakeGpu gpu;
  auto passes = time_scene_passes(gpu.frame(), gpu.clock(), unit_config(), PassCounters::Continuous);
  ASSERT_TRUE(passes);
  for (uint32_t i = 0; i < gpu.counters.size(); ++i) EXPECT_EQ(gpu.counters[i], i);
  EXPECT_EQ(gpu.counters.size(), 22u);
}

TEST(FrameTiming, FrameStartedBeforeThePassEndsCounts) {
  FakeGpu gpu;
  gpu.frame_time = [](double) { return 3.0; };
  auto passes = time_scene_passes(gpu.frame(), gpu.clock(), unit_config(), PassCounters::Separated);
  ASSERT_TRUE(passes);
  // Frames start at 0 and 3 of a 4-unit pass; the second ends at 6 and counts.
  for (const auto& p : *passes) EXPECT_EQ(p.size(), 2u);
}

TEST(FrameTiming, FailuresEndTheScene) {
  // The first and last warm-up frames, the first timed frame, and the last of the 22 frames.
  for (uint32_t fail_at : {0u, 9u, 10u, 21u}) {
    FakeGpu gpu;
    gpu.fail_at_call = fail_at;
    EXPECT_FALSE(time_scene_passes(gpu.frame(), gpu.clock(), unit_config(), PassCounters::Separated)) << fail_at;
  }
  FakeGpu gpu;
  FpsConfig empty = unit_config();
  empty.pass_seconds = 0;  // a pass that ends without frames
  EXPECT_FALSE(time_scene_passes(gpu.frame(), gpu.clock(), empty, PassCounters::Separated));
}

FpsConfig sustained_config(double run) {
  FpsConfig c;
  c.warmup_frames = 10;
  c.sustained_seconds = run;
  c.sustained_window_seconds = 180;  // 60 frames of 3 units, or 45 of 4
  return c;
}

TEST(FrameTiming, SustainedWindows) {
  FakeGpu gpu;
  gpu.frame_time = [](double now) { return now < 10 ? 1.0 : now < 370 ? 3.0 : 4.0; };
  std::vector<uint32_t> closed;
  auto run = time_sustained(gpu.frame(), gpu.clock(), sustained_config(540),
                            [&](uint32_t n) { closed.push_back(n); });
  ASSERT_TRUE(run);
  EXPECT_EQ(closed, (std::vector<uint32_t>{1, 2, 3}));
  ASSERT_EQ(run->window_rates.size(), 3u);
  EXPECT_DOUBLE_EQ(run->window_rates[0], 60 / 180.0);
  EXPECT_DOUBLE_EQ(run->window_rates[1], 60 / 180.0);
  EXPECT_DOUBLE_EQ(run->window_rates[2], 45 / 180.0);
  EXPECT_EQ(run->frame_times.size(), 165u);
  EXPECT_NEAR(sustained_figures(run->frame_times, run->window_rates).stability_percent, 75, 1e-9);
  // The counter runs on from the warm-up without gaps across windows.
  for (uint32_t i = 0; i < gpu.counters.size(); ++i) EXPECT_EQ(gpu.counters[i], i);
}

TEST(FrameTiming, SustainedPartialWindowIsRecorded) {
  FakeGpu gpu;
  gpu.frame_time = [](double now) { return now < 10 ? 1.0 : 4.0; };
  // The timed run spans 10 to 270: the first window ends at 190 and leaves 80 units, or 20 frames,
  // for the second.
  auto run = time_sustained(gpu.frame(), gpu.clock(), sustained_config(260));
  ASSERT_TRUE(run);
  // 45 frames fill the first window; frames start at 190 .. 266 in the second.
  ASSERT_EQ(run->window_rates.size(), 2u);
  EXPECT_DOUBLE_EQ(run->window_rates[1], 20 / 180.0);
  EXPECT_EQ(run->frame_times.size(), 65u);
}

// A stop is thrown from a window's end: no frame starts after it.
TEST(FrameTiming, SustainedWindowEndIsWhereAStopEndsTheRun) {
  struct Stop {};
  FakeGpu gpu;
  gpu.frame_time = [](double) { return 3.0; };
  EXPECT_THROW(time_sustained(gpu.frame(), gpu.clock(), sustained_config(540),
                              [](uint32_t n) {
                                if (n == 1) throw Stop{};
                              }),
               Stop);
  EXPECT_EQ(gpu.counters.size(), 10u + 60u);  // the warm-up and the first window
}

TEST(FrameTiming, SustainedFailureEndsTheRun) {
  // Call 3 falls in the warm-up; call 40 comes after 30 timed frames, inside the first window.
  for (uint32_t fail_at : {3u, 40u}) {
    FakeGpu gpu;
    gpu.fail_at_call = fail_at;
    EXPECT_FALSE(time_sustained(gpu.frame(), gpu.clock(), sustained_config(540))) << fail_at;
  }
}

TEST(FrameTiming, AnimationTimeIsSinglePrecision) {
  EXPECT_EQ(animation_time(0), 0.0f);
  EXPECT_EQ(animation_time(10), 10 * 0.016f);
  // Exact equality holds only if the product is computed in float; 20013 is the last counter of
  // the separated passes above.
  EXPECT_EQ(animation_time(20013), static_cast<float>(20013) * 0.016f);
}

}  // namespace
}  // namespace hv
