#include "ui/stress_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "session/stress_texts.h"

namespace hv {

std::string stress_minutes_label(int minutes) {
  if (minutes >= 60 && minutes % 60 == 0) return fmt::format("{} h", minutes / 60);
  return fmt::format("{} min", minutes);
}

std::string stress_button_text(const StressView& view) {
  if (!view.running) return "Stability test";
  return view.stop_asked ? "Stopping\u2026" : "Stop";
}

Role verdict_role(StressOverall overall) {
  switch (overall) {
    case StressOverall::Stable: return Role::Good;
    case StressOverall::Throttled: return Role::Warning;
    case StressOverall::Unstable: return Role::Error;
  }
  return Role::Text;
}

std::vector<TimelineSeries> timeline_series(const std::vector<StressPoint>& points) {
  using Reader = std::function<std::optional<double>(const StressPoint&)>;
  const std::pair<const char*, Reader> readers[] = {
      {"CPU Mwork/s", [](const StressPoint& p) { return p.cpu_mwork_s; }},
      {"RAM GB/s", [](const StressPoint& p) { return p.memory_gbs; }},
      {"GPU GFLOP/s", [](const StressPoint& p) { return p.gpu_gflops; }},
      {"Clock MHz", [](const StressPoint& p) { return p.clock_mhz; }},
      {"Hottest sensor \u00b0C",
       [](const StressPoint& p) {
         std::optional<double> t;
         for (const auto& s : p.temperatures) t = std::max(t.value_or(s.celsius), s.celsius);
         return t;
       }},
      {"Package W", [](const StressPoint& p) { return p.package_watts; }},
  };
  std::vector<TimelineSeries> out;
  for (const auto& [title, read] : readers) {
    TimelineSeries series{title, {}};
    for (const StressPoint& p : points) {
      if (auto v = read(p)) series.values.push_back(static_cast<float>(*v));
    }
    if (!series.values.empty()) out.push_back(std::move(series));
  }
  return out;
}

std::string series_caption(const TimelineSeries& series, double last_second) {
  const auto [lo, hi] = std::minmax_element(series.values.begin(), series.values.end());
  auto number = [](float v) { return std::abs(v) >= 100 ? fmt::format("{:.0f}", v) : fmt::format("{:.1f}", v); };
  return fmt::format("{} \u00b7 {} to {} \u00b7 0:00 to {}", series.title, number(*lo), number(*hi),
                     clock_time_text(last_second));
}

std::optional<std::string> missing_sensors_note(const std::vector<StressPoint>& points) {
  if (points.empty()) return std::nullopt;
  const bool any =
      std::any_of(points.begin(), points.end(), [](const StressPoint& p) { return !p.temperatures.empty(); });
  if (any) return std::nullopt;
  return "No temperature sensors on this machine.";
}

}  // namespace hv
