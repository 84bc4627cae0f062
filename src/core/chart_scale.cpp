#include "core/chart_scale.h"

#include <algorithm>
#include <cmath>

namespace hv {

std::optional<double> ChartScale::marker_x(const ChartMarker& m) const {
  if (!std::isfinite(m.x) || (log2_x && !(m.x > 0))) return std::nullopt;
  const double x = log2_x ? std::log2(m.x) : m.x;
  if (x < x0 || x > x1) return std::nullopt;
  return x;
}

std::optional<ChartScale> chart_scale(std::span<const ChartPoint> points, bool log2_x, bool log10_y,
                                      size_t min_points) {
  ChartScale s;
  s.log2_x = log2_x;
  for (const ChartPoint& p : points) {
    const bool usable = std::isfinite(p.x) && std::isfinite(p.y) && (!log2_x || p.x > 0) && (!log10_y || p.y > 0);
    if (usable) s.points.push_back({log2_x ? std::log2(p.x) : p.x, log10_y ? std::log10(p.y) : p.y});
  }
  if (s.points.size() < std::max<size_t>(min_points, 2)) return std::nullopt;
  std::stable_sort(s.points.begin(), s.points.end(),
                   [](const ChartPoint& a, const ChartPoint& b) { return a.x < b.x; });
  s.x0 = s.points.front().x;
  s.x1 = s.points.back().x;
  s.y0 = log10_y ? s.points.front().y : 0;
  s.y1 = s.y0;
  for (const ChartPoint& p : s.points) {
    s.y0 = std::min(s.y0, p.y);
    s.y1 = std::max(s.y1, p.y);
  }
  if (s.y1 == s.y0) s.y1 = s.y0 + 1;
  return s;
}

}  // namespace hv
