#pragma once
// The one rule by which both the window and the run page lay a line chart on
// its axes; each then draws it in its own medium (the toolkit's draw lists,
// SVG).

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hv {

struct ChartPoint {
  double x = 0;
  double y = 0;
};

// A labelled vertical line at one x value, such as where a cache tier ends.
struct ChartMarker {
  double x = 0;
  std::string label;
};

// The points on the chart's axes (log2 of x and log10 of y where the axis is
// logarithmic), in x order, and the span each axis covers: x from the first
// point to the last; y from zero on a linear axis, so that heights compare,
// or from the lowest value on a logarithmic one, which is what makes small
// ones readable, to the highest. Neither span is ever empty.
struct ChartScale {
  std::vector<ChartPoint> points;
  double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
  bool log2_x = false;

  // Where a value lies across each axis, 0 at its start and 1 at its end.
  double across_x(double x) const { return (x - x0) / (x1 > x0 ? x1 - x0 : 1); }
  double across_y(double y) const { return (y - y0) / (y1 - y0); }
  // A marker's x on the axis; none when it is not a usable value or lies
  // outside the points' range.
  std::optional<double> marker_x(const ChartMarker& m) const;
};

// Non-finite points, and non-positive ones on a logarithmic axis, are left
// out; none when fewer than `min_points` (never fewer than two) remain.
std::optional<ChartScale> chart_scale(std::span<const ChartPoint> points, bool log2_x, bool log10_y,
                                      size_t min_points = 2);

}  // namespace hv
