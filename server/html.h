#pragma once
// Text that goes into an HTML page or an inline SVG image. Everything that
// came from outside passes through `escape`, in element content and in
// quoted attribute values alike.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/chart_scale.h"
#include "core/palette.h"

namespace hv::server {

// &, <, >, " and ' as character references.
std::string escape(std::string_view text);

// A palette colour as CSS writes it: #rrggbb.
std::string css(Rgb c);

using hv::ChartMarker;
using hv::ChartPoint;

struct LineChart {
  std::string title;    // read by screen readers
  std::string x_label;  // for example "seconds"
  std::string y_label;  // for example "MB/s"
  bool log2_x = false;  // sizes from bytes to hundreds of MiB
  bool log10_y = false;  // latencies from a nanosecond to hundreds
  std::vector<ChartPoint> points;  // non-finite points are left out
  std::vector<ChartMarker> markers;  // those outside the points' x range are left out
};

// A self-contained <svg> element: axes, the extreme values on each axis (and
// each power of ten between them on a logarithmic y axis), the markers and
// one line through the points in x order. Fewer than two usable points give
// a short note instead. On a logarithmic axis only positive values are usable.
std::string svg_line_chart(const LineChart& chart);

// One bar of a histogram: the machines whose value lies in [low, high).
struct HistogramBar {
  double low = 0;
  double high = 0;
  uint64_t count = 0;
  bool marked = false;  // holds the value of the run the page was opened from
};

struct Histogram {
  std::string title;   // read by screen readers
  std::string x_label;  // the unit, for example "Mwork/s"
  std::vector<HistogramBar> bars;  // in ascending order, of equal width on the drawn axis
  std::string marked_label;        // written above the marked bar
};

// A self-contained <svg> element: one rectangle per bar (class "bar", and
// "bar marked" for the marked one) with its count as a tooltip, the lowest
// and highest value below the axis and the largest count beside it. No bars
// give a short note instead.
std::string svg_histogram(const Histogram& chart);

// Text as one component of an address: everything but letters, digits and
// "-._~" percent-encoded, so a model name with spaces or slashes stays one
// path segment or query value.
std::string url_component(std::string_view text);

// 4096 -> "4 KiB", 268435456 -> "256 MiB".
std::string binary_size(double bytes);

}  // namespace hv::server
