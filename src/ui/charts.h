#pragma once
// The geometry of the window's charts, in pixels, as pure functions of the
// figures: where the line or the bars go, and which texts stand on the axes.
// The drawing code only strokes and fills what these return, with the colours
// of the palette.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/chart_scale.h"
#include "core/palette.h"
#include "core/run_report.h"

namespace hv {

// The plot area inside a chart, in pixels (y grows downwards).
struct PlotArea {
  float left = 0, top = 0, width = 0, height = 0;
  float right() const { return left + width; }
  float bottom() const { return top + height; }
};

struct AxisText {
  float at = 0;  // pixel position along its axis
  std::string text;
  friend bool operator==(const AxisText&, const AxisText&) = default;
};

struct Pixel {
  float x = 0, y = 0;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};

struct LineChartGeometry {
  std::vector<Pixel> line;  // in x order
  std::vector<AxisText> x_texts, y_texts;
  std::vector<AxisText> markers;  // x pixel and label, inside the x range only
};

struct LineChartSpec {
  std::vector<ChartPoint> points;  // non-finite points, and non-positive ones on a log axis, are left out
  bool log2_x = false;             // sizes in bytes, labelled "4 KiB", "256 MiB"
  bool log10_y = false;            // latencies, labelled at each power of ten between the ends
  std::vector<ChartMarker> markers;
};

// Nothing for fewer than `min_points` usable points (never fewer than two): a
// line through one or two points says nothing a figure does not. A linear y
// axis starts at zero so that heights compare; a logarithmic one spans the
// values.
std::optional<LineChartGeometry> line_chart(const LineChartSpec& spec, PlotArea area, size_t min_points = 2);

// The FPS of each scene at each of the three resolutions, as bars.
struct BarGroup {
  std::string name;
  std::array<std::optional<double>, 3> values;  // 1080p, 1440p, 4K; none: not measured
};

struct Bar {
  float left = 0, top = 0, right = 0, bottom = 0;
  size_t series = 0;  // index into the resolutions
  friend bool operator==(const Bar&, const Bar&) = default;
};

struct BarChartGeometry {
  std::vector<Bar> bars;
  std::vector<AxisText> group_texts;  // centred under each group
  std::vector<AxisText> y_texts;      // zero and the top of the scale
};

// Groups side by side across the area, each with one bar per measured value;
// heights are to one scale from zero to the largest value. Nothing when no
// value is measured.
std::optional<BarChartGeometry> bar_chart(const std::vector<BarGroup>& groups, PlotArea area);

// The palette role of each resolution's bars, shared with their legend.
inline constexpr std::array<Role, 3> kResolutionRoles = {Role::Accent, Role::Good, Role::Warning};

// What the window charts from a run: the cache latency sweep with the ladder's
// tier boundaries, the sustained write curve, and each scene's FPS.
LineChartSpec cache_sweep_chart(const ExpandedResults& expanded);
LineChartSpec sustained_write_chart(const DiskResult& disk);
std::vector<BarGroup> fps_bar_groups(const FpsResult& fps);

}  // namespace hv
