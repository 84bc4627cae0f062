#include "suite/stress_verdict.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

StressRound round_at(double end, std::optional<double> cpu) {
  StressRound r;
  r.end_seconds = end;
  r.cpu_mwork_s = cpu;
  return r;
}

TEST(StressVerdict, MinuteRatesCountCompleteMinutesOnly) {
  const std::vector<StressRound> rounds = {
      round_at(10, 100), round_at(50, 110),  // minute 0: 105
      round_at(70, std::nullopt),            // minute 1: no rate, no minute
      round_at(130, 90),                     // minute 2: 90
      round_at(185, 50),                     // minute 3 is not complete at 200 s
  };
  EXPECT_EQ(minute_rates(rounds, 60, 200, &StressRound::cpu_mwork_s), (std::vector<double>{105, 90}));
  EXPECT_TRUE(minute_rates(rounds, 60, 59, &StressRound::cpu_mwork_s).empty());
  EXPECT_TRUE(minute_rates(rounds, 0, 200, &StressRound::cpu_mwork_s).empty());
}

TEST(StressVerdict, StabilityIsTheSlowestMinuteOverTheFastest) {
  struct Case {
    std::vector<double> minutes;
    std::optional<double> percent;
  };
  const Case cases[] = {
      {{100, 98, 99}, 98.0},
      {{100, 50}, 50.0},
      {{100}, std::nullopt},  // one minute cannot show a change
      {{}, std::nullopt},
      {{0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(part_stability("CPU", "Mwork/s", c.minutes).percent, c.percent) << c.minutes.size();
  }
}

std::vector<StressPoint> timeline(const std::vector<double>& clocks, const std::vector<double>& temps) {
  std::vector<StressPoint> t;
  for (size_t i = 0; i < clocks.size(); ++i) {
    StressPoint p;
    p.seconds = double(i + 1);
    p.clock_mhz = clocks[i];
    if (!temps.empty()) p.temperatures = {{"k10temp", temps[i]}};
    t.push_back(p);
  }
  return t;
}

TEST(StressVerdict, ThrottlingIsAClockThatFellAsTheMachineHeated) {
  // Ten points of the first "minute" (10 s here) at 4000 MHz, then a fall to 3400.
  std::vector<double> clocks(10, 4000);
  std::vector<double> hot(10, 60);
  for (int i = 0; i < 10; ++i) {
    clocks.push_back(3400);
    hot.push_back(80);
  }
  const auto t = find_throttling(timeline(clocks, hot), 10);
  ASSERT_TRUE(t);
  // The median of five passes 3600 (10 % below 4000) at the third slow point.
  EXPECT_EQ(t->start_seconds, 13);
  EXPECT_EQ(t->clock_from_mhz, 4000);
  EXPECT_EQ(t->temperature_to, 80);

  std::vector<double> cool(20, 60);
  EXPECT_FALSE(find_throttling(timeline(clocks, cool), 10)) << "no heat, no throttling";

  std::vector<double> dip(20, 4000);
  dip[15] = 1000;  // one slow reading is smoothed away
  EXPECT_FALSE(find_throttling(timeline(dip, hot), 10));

  std::vector<double> mild(10, 4000);
  mild.resize(20, 3700);  // 7.5 % is within the threshold
  EXPECT_FALSE(find_throttling(timeline(mild, hot), 10));
}

StressRun run_with(const std::vector<StressPoint>& points, std::vector<double> minute_cpu, size_t errors) {
  StressRun run;
  run.config.minute_seconds = 10;
  run.config.sections.memory = false;
  run.timeline = points;
  for (size_t i = 0; i < minute_cpu.size(); ++i) run.rounds.push_back(round_at(10.0 * double(i) + 5, minute_cpu[i]));
  run.seconds = 10.0 * double(minute_cpu.size());
  for (size_t i = 0; i < errors; ++i) run.errors.push_back({3, "integer", 1, std::nullopt, 12});
  return run;
}

StressRun shared(StressRun run, double percent) {
  for (StressRound& r : run.rounds) r.others_percent = percent;
  return run;
}

TEST(StressVerdict, Overall) {
  std::vector<double> steady(20, 4000);
  std::vector<double> falling(10, 4000);
  falling.resize(20, 3000);
  std::vector<double> warm(10, 50);
  warm.resize(20, 90);
  struct Case {
    const char* name;
    StressRun run;
    StressOverall overall;
  };
  const Case cases[] = {
      {"steady", run_with(timeline(steady, warm), {100, 99}, 0), StressOverall::Stable},
      {"one error", run_with(timeline(steady, warm), {100, 99}, 1), StressOverall::Unstable},
      {"rate fell", run_with(timeline(steady, warm), {100, 90}, 0), StressOverall::Throttled},
      {"clock fell with heat", run_with(timeline(falling, warm), {100, 99}, 0), StressOverall::Throttled},
      {"errors win", run_with(timeline(falling, warm), {100, 80}, 2), StressOverall::Unstable},
      {"rate fell while shared", shared(run_with(timeline(steady, warm), {100, 90}, 0), 40), StressOverall::Stable},
      {"rate fell, a little sharing", shared(run_with(timeline(steady, warm), {100, 90}, 0), 5),
       StressOverall::Throttled},
      {"heat while shared", shared(run_with(timeline(falling, warm), {100, 99}, 0), 40), StressOverall::Throttled},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(judge_stress(c.run).overall, c.overall) << c.name;
  }
}

TEST(StressVerdict, AClockDropWithoutSensorsIsSaidButNotCalledThrottling) {
  std::vector<double> falling(10, 4000);
  falling.resize(20, 3000);
  const StressVerdict v = judge_stress(run_with(timeline(falling, {}), {100, 99}, 0));
  EXPECT_FALSE(v.throttling);
  ASSERT_TRUE(v.unexplained_clock_drop_percent);
  EXPECT_DOUBLE_EQ(*v.unexplained_clock_drop_percent, 25.0);
  EXPECT_TRUE(v.highest_temperatures.empty());
  EXPECT_EQ(v.overall, StressOverall::Stable);
}

// The GPU's parts are judged when they ran: the FP32 kernel with its device,
// the raster share with its scene.
TEST(StressVerdict, PartsFollowWhatRan) {
  struct Case {
    const char* gpu;
    const char* scene;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"", "", {"CPU"}},
      {"llvmpipe", "", {"CPU", "GPU"}},
      {"llvmpipe", "Instancing", {"CPU", "GPU", "GPU raster"}},
  };
  for (const Case& c : cases) {
    StressRun run = run_with({}, {100, 99}, 0);
    run.gpu_name = c.gpu;
    run.raster_scene = c.scene;
    for (size_t i = 0; i < run.rounds.size(); ++i) run.rounds[i].raster_fps = i == 0 ? 40.0 : 30.0;
    const StressVerdict v = judge_stress(run);
    std::vector<std::string> parts;
    for (const PartStability& p : v.parts) parts.push_back(p.part);
    EXPECT_EQ(parts, c.parts) << c.scene;
    if (parts.size() < 3) continue;
    EXPECT_EQ(v.parts[2].unit, "fps");
    EXPECT_EQ(v.parts[2].percent, 75.0);
    EXPECT_EQ(v.overall, StressOverall::Throttled) << "a raster rate that fell is judged as the others are";
  }
}

TEST(StressVerdict, HighestTemperatureOfEachSensor) {
  std::vector<StressPoint> t(2);
  t[0].temperatures = {{"k10temp", 70}, {"nvme", 40}};
  t[1].temperatures = {{"k10temp", 65}, {"nvme", 45}, {"acpitz", 30}};
  StressRun run;
  run.timeline = t;
  const std::vector<platform::TemperatureSensor> expected = {{"k10temp", 70}, {"nvme", 45}, {"acpitz", 30}};
  EXPECT_EQ(judge_stress(run).highest_temperatures, expected);
}

}  // namespace
}  // namespace hv
