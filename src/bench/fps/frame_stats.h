#pragma once
// Frame-time reductions of the rendered scenes. All pure; every frame time is
// in seconds, and an empty list gives 0 wherever a figure is asked for.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace hv {

// Frames per second over the slowest 1 % of the frames (at least one frame).
double one_percent_low(std::span<const double> frame_times);

// The 99th-percentile frame time in milliseconds (nearest rank).
double p99_frame_time_ms(std::span<const double> frame_times);

// The figures of a scene measured in timed passes: medians over the passes of
// the pass rate, the pass 1 % low and the pass p99; the spread of the pass
// rates against the median rate; the frames of all passes.
struct SceneFigures {
  double avg = 0;
  double low1 = 0;
  double p99_frame_time_ms = 0;
  double spread_percent = 0;
  uint32_t frames = 0;
};
SceneFigures scene_figures(std::span<const std::vector<double>> passes);

// The figures of the sustained run from all its frame times and the rates of
// its recorded windows. Stability is the slowest window against the fastest;
// without windows both extremes are the average rate.
struct SustainedFigures {
  double avg = 0;
  double low1 = 0;
  double p99_frame_time_ms = 0;
  double stability_percent = 0;
  double spread_percent = 0;  // 100 - stability
  uint32_t frames = 0;
};
SustainedFigures sustained_figures(std::span<const double> frame_times, std::span<const double> window_rates);

// "nominal" below 70 °C, "fair" below 85, "serious" below 95, else
// "critical"; "unknown" without a reading or with one at or below 0.
std::string_view thermal_state_for(std::optional<double> highest_celsius);

}  // namespace hv
