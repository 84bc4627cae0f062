#include "ui/stress_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <tuple>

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

namespace {

std::vector<ChartPoint> averaged(const std::vector<ChartPoint>& points, size_t max_points) {
  if (points.size() <= max_points || max_points == 0) return points;
  std::vector<ChartPoint> out;
  for (size_t b = 0; b < max_points; ++b) {
    const size_t from = b * points.size() / max_points;
    const size_t to = (b + 1) * points.size() / max_points;
    ChartPoint sum;
    for (size_t i = from; i < to; ++i) {
      sum.x += points[i].x;
      sum.y += points[i].y;
    }
    const double n = double(to - from);
    out.push_back({sum.x / n, sum.y / n});
  }
  return out;
}

}  // namespace

std::vector<TimelineSeries> timeline_series(const std::vector<StressPoint>& points, size_t max_points) {
  using Reader = std::function<std::optional<double>(const StressPoint&)>;
  const std::tuple<const char*, const char*, Reader> readers[] = {
      {"CPU", "Mwork/s", [](const StressPoint& p) { return p.cpu_mwork_s; }},
      {"RAM", "GB/s", [](const StressPoint& p) { return p.memory_gbs; }},
      {"GPU", "GFLOP/s", [](const StressPoint& p) { return p.gpu_gflops; }},
      {"GPU raster", "fps", [](const StressPoint& p) { return p.raster_fps; }},
      {"Clock", "MHz", [](const StressPoint& p) { return p.clock_mhz; }},
      {"Hottest sensor", "\u00b0C",
       [](const StressPoint& p) {
         std::optional<double> t;
         for (const auto& s : p.temperatures) t = std::max(t.value_or(s.celsius), s.celsius);
         return t;
       }},
      {"Package power", "W", [](const StressPoint& p) { return p.package_watts; }},
  };
  std::vector<TimelineSeries> out;
  for (const auto& [title, unit, read] : readers) {
    std::vector<ChartPoint> values;
    for (const StressPoint& p : points) {
      if (auto v = read(p)) values.push_back({p.seconds, *v});
    }
    if (!values.empty()) out.push_back({title, unit, averaged(values, max_points)});
  }
  return out;
}

std::optional<std::string> missing_sensors_note(const std::vector<StressPoint>& points) {
  if (points.empty()) return std::nullopt;
  const bool any =
      std::any_of(points.begin(), points.end(), [](const StressPoint& p) { return !p.temperatures.empty(); });
  if (any) return std::nullopt;
  return "No temperature sensors on this machine.";
}

}  // namespace hv
