#pragma once
// What a stability test concludes, as pure functions of its record.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sensors.h"
#include "suite/stress.h"

namespace hv {

// A part's rate holds when its slowest minute runs at least this share of
// its fastest, the threshold stability tests of other kinds use.
inline constexpr double kStableRatePercent = 97.0;
// A clock that fell by more than this share while the machine grew hotter
// was slowed by heat.
inline constexpr double kThrottleClockDropPercent = 10.0;
// The clock is the median of this many points before it is compared, so that
// one slow reading (a core parked for a moment) is not throttling.
inline constexpr size_t kClockSmoothingPoints = 5;

struct PartStability {
  std::string part;                 // "CPU", "RAM", "GPU", "GPU raster"
  std::string unit;                 // "Mwork/s", "GB/s", "GFLOP/s", "fps"
  size_t minutes = 0;               // complete minutes measured
  std::optional<double> slowest;    // the slowest and fastest minute's mean rate
  std::optional<double> fastest;
  std::optional<double> percent;    // slowest over fastest; none under two minutes
};

struct Throttling {
  double start_seconds = 0;
  double clock_from_mhz = 0;
  double clock_to_mhz = 0;
  double temperature_from = 0;
  double temperature_to = 0;
};

enum class StressOverall { Stable, Throttled, Unstable };

struct StressVerdict {
  std::vector<PartStability> parts;
  std::optional<Throttling> throttling;
  // The clock fell as far, but no temperature could tell whether heat did it.
  std::optional<double> unexplained_clock_drop_percent;
  std::vector<platform::TemperatureSensor> highest_temperatures;  // per sensor, over the timeline
  std::optional<double> highest_package_watts;
  // Other programs' mean share of the processor over the rounds, when it was
  // above kSharedProcessorPercent: the rates' stability is then not judged.
  std::optional<double> shared_percent;
  size_t errors = 0;
  StressOverall overall = StressOverall::Stable;
};

// The mean rate of each complete minute (bins of config.minute_seconds by the
// rounds' end times), oldest first.
std::vector<double> minute_rates(const std::vector<StressRound>& rounds, double minute_seconds, double total_seconds,
                                 std::optional<double> StressRound::*rate);

PartStability part_stability(std::string part, std::string unit, const std::vector<double>& minutes);

// The first point at which the smoothed clock lies more than the threshold
// below its highest smoothed value of the first minute while the hottest
// sensor reads more than it did then.
std::optional<Throttling> find_throttling(const std::vector<StressPoint>& timeline, double minute_seconds);

StressVerdict judge_stress(const StressRun& run);

// "stable", "throttled", "unstable".
std::string_view overall_text(StressOverall overall);

}  // namespace hv
