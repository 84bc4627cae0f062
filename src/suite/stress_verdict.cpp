#include "suite/stress_verdict.h"

#include <algorithm>
#include <cmath>

#include "core/shared_processor.h"

namespace hv {
namespace {

std::optional<double> hottest(const std::vector<platform::TemperatureSensor>& sensors) {
  std::optional<double> t;
  for (const auto& s : sensors) {
    if (!t || s.celsius > *t) t = s.celsius;
  }
  return t;
}

// The median of the clock over the last points up to and including i that
// have one, so that one odd reading moves nothing.
std::optional<double> smoothed_clock(const std::vector<StressPoint>& timeline, size_t i) {
  std::vector<double> last;
  for (size_t j = i + 1; j-- > 0 && last.size() < kClockSmoothingPoints;) {
    if (timeline[j].clock_mhz) last.push_back(*timeline[j].clock_mhz);
  }
  if (last.size() < kClockSmoothingPoints) return std::nullopt;
  std::nth_element(last.begin(), last.begin() + last.size() / 2, last.end());
  return last[last.size() / 2];
}

}  // namespace

std::vector<double> minute_rates(const std::vector<StressRound>& rounds, double minute_seconds, double total_seconds,
                                 std::optional<double> StressRound::*rate) {
  if (!(minute_seconds > 0)) return {};
  const auto complete = static_cast<size_t>(std::floor(total_seconds / minute_seconds));
  std::vector<double> sum(complete, 0.0);
  std::vector<size_t> count(complete, 0);
  for (const StressRound& r : rounds) {
    const auto bin = static_cast<size_t>(std::max(0.0, std::floor(r.end_seconds / minute_seconds)));
    if (bin >= complete || !(r.*rate)) continue;
    sum[bin] += *(r.*rate);
    ++count[bin];
  }
  std::vector<double> out;
  for (size_t i = 0; i < complete; ++i) {
    if (count[i] > 0) out.push_back(sum[i] / double(count[i]));
  }
  return out;
}

PartStability part_stability(std::string part, std::string unit, const std::vector<double>& minutes) {
  PartStability p{std::move(part), std::move(unit), minutes.size()};
  if (minutes.empty()) return p;
  p.slowest = *std::min_element(minutes.begin(), minutes.end());
  p.fastest = *std::max_element(minutes.begin(), minutes.end());
  if (minutes.size() >= 2 && *p.fastest > 0) p.percent = 100.0 * *p.slowest / *p.fastest;
  return p;
}

std::optional<Throttling> find_throttling(const std::vector<StressPoint>& timeline, double minute_seconds) {
  std::optional<size_t> peak;
  std::optional<double> peak_clock;
  for (size_t i = 0; i < timeline.size(); ++i) {
    const auto c = smoothed_clock(timeline, i);
    if (!c) continue;
    if (timeline[i].seconds <= minute_seconds) {
      if (!peak_clock || *c > *peak_clock) {
        peak = i;
        peak_clock = c;
      }
      continue;
    }
    if (!peak || *c >= *peak_clock * (1.0 - kThrottleClockDropPercent / 100.0)) continue;
    const auto then = hottest(timeline[*peak].temperatures);
    const auto now = hottest(timeline[i].temperatures);
    if (then && now && *now > *then) {
      return Throttling{timeline[i].seconds, *peak_clock, *c, *then, *now};
    }
  }
  return std::nullopt;
}

namespace {

std::optional<double> unexplained_drop(const std::vector<StressPoint>& timeline, double minute_seconds) {
  std::optional<double> peak;
  std::optional<double> low;
  for (size_t i = 0; i < timeline.size(); ++i) {
    if (!timeline[i].temperatures.empty()) return std::nullopt;
    const auto c = smoothed_clock(timeline, i);
    if (!c) continue;
    if (timeline[i].seconds <= minute_seconds) {
      peak = std::max(peak.value_or(*c), *c);
    } else if (peak) {
      low = std::min(low.value_or(*c), *c);
    }
  }
  if (!peak || !low || !(*peak > 0)) return std::nullopt;
  const double drop = 100.0 * (1.0 - *low / *peak);
  return drop > kThrottleClockDropPercent ? std::optional(drop) : std::nullopt;
}

std::vector<platform::TemperatureSensor> highest_per_sensor(const std::vector<StressPoint>& timeline) {
  std::vector<platform::TemperatureSensor> out;
  for (const StressPoint& p : timeline) {
    for (const auto& s : p.temperatures) {
      auto it = std::find_if(out.begin(), out.end(), [&](const auto& o) { return o.name == s.name; });
      if (it == out.end()) {
        out.push_back(s);
      } else {
        it->celsius = std::max(it->celsius, s.celsius);
      }
    }
  }
  return out;
}

}  // namespace

StressVerdict judge_stress(const StressRun& run) {
  StressVerdict v;
  const double minute = run.config.minute_seconds;
  if (run.config.sections.cpu) {
    v.parts.push_back(
        part_stability("CPU", "Mwork/s", minute_rates(run.rounds, minute, run.seconds, &StressRound::cpu_mwork_s)));
  }
  if (run.config.sections.memory) {
    v.parts.push_back(
        part_stability("RAM", "GB/s", minute_rates(run.rounds, minute, run.seconds, &StressRound::memory_gbs)));
  }
  if (!run.gpu_name.empty()) {
    v.parts.push_back(
        part_stability("GPU", "GFLOP/s", minute_rates(run.rounds, minute, run.seconds, &StressRound::gpu_gflops)));
  }
  if (!run.raster_scene.empty()) {
    v.parts.push_back(part_stability("GPU raster", "fps",
                                     minute_rates(run.rounds, minute, run.seconds, &StressRound::raster_fps)));
  }
  v.throttling = find_throttling(run.timeline, minute);
  if (!v.throttling) v.unexplained_clock_drop_percent = unexplained_drop(run.timeline, minute);
  v.highest_temperatures = highest_per_sensor(run.timeline);
  for (const StressPoint& p : run.timeline) {
    if (p.package_watts) v.highest_package_watts = std::max(v.highest_package_watts.value_or(0.0), *p.package_watts);
  }
  v.errors = run.errors.size();
  double others = 0;
  size_t sampled = 0;
  for (const StressRound& r : run.rounds) {
    if (!r.others_percent) continue;
    others += *r.others_percent;
    ++sampled;
  }
  if (sampled > 0 && others / double(sampled) > kSharedProcessorPercent) v.shared_percent = others / double(sampled);
  const bool rate_fell = std::any_of(v.parts.begin(), v.parts.end(), [](const PartStability& p) {
    return p.percent && *p.percent < kStableRatePercent;
  });
  if (v.errors > 0) {
    v.overall = StressOverall::Unstable;
  } else if (v.throttling || (rate_fell && !v.shared_percent)) {
    v.overall = StressOverall::Throttled;
  }
  return v;
}

std::string_view overall_text(StressOverall overall) {
  switch (overall) {
    case StressOverall::Stable: return "stable";
    case StressOverall::Throttled: return "throttled";
    case StressOverall::Unstable: return "unstable";
  }
  return "";
}

}  // namespace hv
