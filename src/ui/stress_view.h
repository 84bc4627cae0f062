#pragma once
// The stability test as the window holds it: the chosen length, the timeline
// so far, and the finished test with its verdict. Written only by the
// interface thread.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/palette.h"
#include "ui/charts.h"
#include "suite/stress.h"
#include "suite/stress_verdict.h"

namespace hv {

// The lengths the window offers, in minutes.
inline constexpr std::array<int, 6> kStressMinuteChoices = {1, 10, 30, 60, 180, 1440};

struct StressView {
  int minutes = 10;
  bool running = false;
  bool stop_asked = false;
  std::string stage;  // what the test prepares before its first round
  std::vector<StressPoint> points;
  std::optional<StressRun> run;  // the last finished (or stopped) test
  std::optional<StressVerdict> verdict;
  std::optional<std::string> kept;  // "kept as …", or why it was not
};

// "10 min", "3 h", "24 h" for the chooser.
std::string stress_minutes_label(int minutes);

// The second button: "Stability test", "Stop" while one runs, "Stopping…"
// once Stop was pressed.
std::string stress_button_text(const StressView& view);

// The verdict word's colour: stable Good, throttled Warning, unstable Error.
Role verdict_role(StressOverall overall);

// One series of the timeline for a chart: seconds since the start against
// the value, for the points that have one.
struct TimelineSeries {
  std::string title;  // "CPU", "RAM", "GPU", "GPU raster", "Clock", "Hottest sensor", "Package power"
  std::string unit;   // "Mwork/s", "GB/s", "GFLOP/s", "fps", "MHz", "°C", "W"
  std::vector<ChartPoint> points;
};

// A chart shows at most this many points: a day's timeline has 86,400, and a
// dot per second would be a smear.
inline constexpr size_t kMaxChartPoints = 120;

// Every series the timeline has at least one value of, in that order, each
// averaged down to at most `max_points` (consecutive points of equal share,
// each at the mean of its seconds and values).
std::vector<TimelineSeries> timeline_series(const std::vector<StressPoint>& points,
                                            size_t max_points = kMaxChartPoints);

// "No temperature sensors on this machine." once the timeline has points and
// none of them has a temperature; nothing otherwise.
std::optional<std::string> missing_sensors_note(const std::vector<StressPoint>& points);

}  // namespace hv
