#include "suite/stress.h"

#include <gtest/gtest.h>

#include "suite/stress_verdict.h"
#include "support/fixture_root.h"
#include "support/small_stress_config.h"

namespace hv {
namespace {

StressConfig small_config(double seconds) {
  StressConfig c;
  hv::testing::shrink_stress(c);
  c.seconds = seconds;
  c.minute_seconds = 0.25;
  c.sensor_root = hv::testing::FixtureRoot().path();  // gone: no sensors
  return c;
}

TEST(Stress, EveryResultMatchesItsReference) {
  const StressRun run = run_stress(small_config(0.6), {}, nullptr);
  EXPECT_TRUE(run.errors.empty());
  EXPECT_GE(run.rounds.size(), 3u);
  EXPECT_FALSE(run.stopped);
  EXPECT_GE(run.timeline.size(), 5u);
  for (const StressRound& r : run.rounds) {
    ASSERT_TRUE(r.cpu_mwork_s);
    EXPECT_GT(*r.cpu_mwork_s, 0);
    ASSERT_TRUE(r.memory_gbs);
    EXPECT_GT(*r.memory_gbs, 0);
  }
  EXPECT_NE(judge_stress(run).overall, StressOverall::Unstable);
}

TEST(Stress, OneFlippedBitNamesItsRoundKernelAndWorker) {
  struct Case {
    std::string_view kernel;
    unsigned worker;
  };
  const Case cases[] = {{"compression", 1}, {"SHA-256", 0}, {"work kernel", 1}, {kRamPassLabel, kRamWorker}};
  for (const Case& c : cases) {
    StressConfig config = small_config(0.5);
    config.corrupt = [&](int round, std::string_view kernel, unsigned worker) {
      return round == 3 && kernel == c.kernel && worker == c.worker;
    };
    const StressRun run = run_stress(config, {}, nullptr);
    ASSERT_EQ(run.errors.size(), 1u) << c.kernel;
    EXPECT_EQ(run.errors[0].round, 3);
    EXPECT_EQ(run.errors[0].kernel, c.kernel);
    EXPECT_EQ(run.errors[0].worker, c.worker);
    EXPECT_EQ(run.errors[0].processor.has_value(), c.worker != kRamWorker) << "CPU workers are bound to a processor";
    EXPECT_GT(run.errors[0].seconds, 0);
    EXPECT_EQ(judge_stress(run).overall, StressOverall::Unstable);
    EXPECT_EQ(run.timeline.back().errors, 1u);
  }
}

TEST(Stress, StopOnErrorEndsWithTheRoundOfTheError) {
  StressConfig config = small_config(30);
  config.stop_on_error = true;
  config.corrupt = [](int round, std::string_view kernel, unsigned) { return round == 2 && kernel == "integer"; };
  const StressRun run = run_stress(config, {}, nullptr);
  EXPECT_TRUE(run.stopped_on_error);
  EXPECT_EQ(run.rounds.size(), 2u);
  EXPECT_LT(run.seconds, 5);
}

TEST(Stress, AStopKeepsTheTimelineUpToIt) {
  StopFlag stop{false};
  StressSink sink;
  size_t points = 0;
  sink.point = [&](const StressPoint&) {
    if (++points == 4) stop = true;
  };
  const StressRun run = run_stress(small_config(30), sink, &stop);
  EXPECT_TRUE(run.stopped);
  EXPECT_LT(run.seconds, 5);
  EXPECT_GE(run.timeline.size(), 4u);
  EXPECT_TRUE(run.errors.empty());
}

TEST(Stress, ChosenPartsOnly) {
  StressConfig config = small_config(0.3);
  config.sections.memory = false;
  const StressRun run = run_stress(config, {}, nullptr);
  ASSERT_FALSE(run.rounds.empty());
  EXPECT_TRUE(run.rounds[0].cpu_mwork_s);
  EXPECT_FALSE(run.rounds[0].memory_gbs);
  EXPECT_EQ(judge_stress(run).parts.size(), 1u);
}

TEST(Stress, TheTimelineReadsTheSensorsOfItsRoot) {
  hv::testing::FixtureRoot root({
      {"sys/class/hwmon/hwmon0/name", "k10temp\n"},
      {"sys/class/hwmon/hwmon0/temp1_input", "63000\n"},
      {"sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", "3000000\n"},
      {"sys/devices/system/cpu/cpu1/cpufreq/scaling_cur_freq", "2000000\n"},
  });
  StressConfig config = small_config(0.3);
  config.sensor_root = root.path();
  const StressRun run = run_stress(config, {}, nullptr);
  ASSERT_FALSE(run.timeline.empty());
  const StressPoint& p = run.timeline.front();
  EXPECT_EQ(p.clock_mhz, 2500.0);
  EXPECT_EQ(p.clock_max_mhz, 3000.0);
  ASSERT_EQ(p.temperatures.size(), 1u);
  EXPECT_EQ(p.temperatures[0].name, "k10temp");
  EXPECT_FALSE(p.package_watts);
}

}  // namespace
}  // namespace hv
