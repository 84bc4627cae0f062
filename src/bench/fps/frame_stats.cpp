/*
 * Reduces lists of frame times to the reported figures. Rates are frame counts over summed times,
 * while the low and the percentile each sort their own copy, so the caller's order is untouched.
 * Timed passes are reduced one by one and then joined by medians; the sustained run is reduced as
 * a whole, with its window rates used just for stability. Divisors built from times are held at a
 * floor, so zero times give no infinity.
 */
#include "bench/fps/frame_stats.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

#include "core/stats.h"

namespace hv {
namespace {

double rate_of(std::span<const double> frame_times) {
  const double sum = std::accumulate(frame_times.begin(), frame_times.end(), 0.0);
  return static_cast<double>(frame_times.size()) / std::max(sum, kTimeFloorSeconds);
}

}  // namespace

double one_percent_low(std::span<const double> frame_times) {
  if (frame_times.empty()) return 0.0;
  std::vector<double> slowest_first(frame_times.begin(), frame_times.end());
  std::sort(slowest_first.begin(), slowest_first.end(), std::greater<>());
  const size_t n = slowest_first.size();
  // Rounds up and keeps at least one frame: 250 frames average the slowest 3, and 50 frames take
  // just the slowest.
  const size_t k = std::clamp<size_t>(static_cast<size_t>(std::ceil(static_cast<double>(n) * 0.01)), 1, n);
  const double mean = std::accumulate(slowest_first.begin(), slowest_first.begin() + static_cast<ptrdiff_t>(k), 0.0) /
                      static_cast<double>(k);
  return 1.0 / std::max(mean, kTimeFloorSeconds);
}

double p99_frame_time_ms(std::span<const double> frame_times) {
  if (frame_times.empty()) return 0.0;
  std::vector<double> fastest_first(frame_times.begin(), frame_times.end());
  std::sort(fastest_first.begin(), fastest_first.end());
  const size_t n = fastest_first.size();
  // Nearest rank counts from 1, hence the step back for the index: 250 frames give rank 248 and
  // index 247.
  const size_t rank = static_cast<size_t>(std::ceil(static_cast<double>(n) * 0.99));
  const size_t index = std::min(rank == 0 ? 0 : rank - 1, n - 1);
  return fastest_first[index] * 1000.0;
}

SceneFigures scene_figures(std::span<const std::vector<double>> passes) {
  std::vector<double> rates, lows, p99s;
  SceneFigures f;
  for (const auto& pass : passes) {
    rates.push_back(rate_of(pass));
    lows.push_back(one_percent_low(pass));
    p99s.push_back(p99_frame_time_ms(pass));
    f.frames += static_cast<uint32_t>(pass.size());
  }
  // Each median is taken on its own, so the three figures may come from different passes.
  f.avg = median(rates);
  f.low1 = median(lows);
  f.p99_frame_time_ms = median(p99s);
  if (f.avg > 0 && !rates.empty()) {
    // Pass rates of 90, 100 and 110 give (110 - 90) / 100, a spread of 20 %. The guard above keeps
    // the iterators valid and the divisor positive.
    auto [lo, hi] = std::minmax_element(rates.begin(), rates.end());
    f.spread_percent = (*hi - *lo) / f.avg * 100.0;
  }
  return f;
}

SustainedFigures sustained_figures(std::span<const double> frame_times, std::span<const double> window_rates) {
  SustainedFigures f;
  f.avg = rate_of(frame_times);
  f.low1 = one_percent_low(frame_times);
  f.p99_frame_time_ms = p99_frame_time_ms(frame_times);
  f.frames = static_cast<uint32_t>(frame_times.size());
  double largest = f.avg, smallest = f.avg;
  if (!window_rates.empty()) {
    auto [lo, hi] = std::minmax_element(window_rates.begin(), window_rates.end());
    smallest = *lo;
    largest = *hi;
  }
  // Windows of 54 and 60 frames per second give a stability of 90 % and a spread of 10 %.
  f.stability_percent = largest > 0 ? smallest / largest * 100.0 : 0.0;
  f.spread_percent = 100.0 - f.stability_percent;
  return f;
}

std::string_view thermal_state_for(std::optional<double> highest_celsius) {
  // The negated comparison also sends NaN to "unknown"; `<= 0` would let it through to "critical".
  if (!highest_celsius || !(*highest_celsius > 0)) return "unknown";
  if (*highest_celsius < 70) return "nominal";
  if (*highest_celsius < 85) return "fair";
  if (*highest_celsius < 95) return "serious";
  return "critical";
}

}  // namespace hv
