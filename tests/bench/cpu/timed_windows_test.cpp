#include "bench/cpu/timed_windows.h"

#include <gtest/gtest.h>

#include <functional>

namespace hv {
namespace {

// A clock that moves only when the test moves it.
struct FakeClock {
  double t = 100.0;
  double operator()() const { return t; }
};

TEST(TimedWindows, BookkeepingIsLeftOutOfTheWindowTime) {
  FakeClock clock;
  int operations = 0;
  auto op = [&] {
    clock.t += 0.25;
    ++operations;
    return 10.0;
  };
  auto record = [&] { clock.t += 0.5; };
  WindowSamples s = run_timed_windows(2, 1.0, std::ref(clock), op, record);
  // Each window: operations start at 0, 0.75 (both below 1.0), then 1.5 stops it.
  EXPECT_EQ(operations, 4);
  ASSERT_EQ(s.rates.size(), 2u);
  EXPECT_DOUBLE_EQ(s.seconds[0], 0.5);
  EXPECT_DOUBLE_EQ(s.rates[0], 40.0);
  EXPECT_DOUBLE_EQ(s.rates[1], 40.0);
}

TEST(TimedWindows, OperationRunningAtTheEndCounts) {
  FakeClock clock;
  auto op = [&] {
    clock.t += 3.0;  // far past the window's end
    return 6.0;
  };
  WindowSamples s = run_timed_windows(1, 1.0, std::ref(clock), op, [] {});
  EXPECT_DOUBLE_EQ(s.rates[0], 2.0);
  EXPECT_DOUBLE_EQ(s.seconds[0], 3.0);
}

TEST(TimedWindows, EmptyWindowIsFloored) {
  FakeClock clock;
  WindowSamples s = run_timed_windows(3, 0.0, std::ref(clock), [] { return 1.0; }, [] {});
  ASSERT_EQ(s.rates.size(), 3u);
  EXPECT_EQ(s.rates[0], 0.0);
  EXPECT_EQ(s.seconds[0], 1e-9);
}

}  // namespace
}  // namespace hv
