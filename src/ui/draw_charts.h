#pragma once
// The window's charts drawn with the toolkit's own draw lists, from the
// geometry of charts.h; each takes the full width and a fixed height.

#include <string_view>
#include <vector>

#include "ui/charts.h"
#include "ui/widgets.h"

namespace hv {

// A title line, then the chart; nothing at all when the chart has fewer than
// `min_points` usable points.
void draw_line_chart(const Painter& p, std::string_view title, std::string_view y_unit, const LineChartSpec& spec,
                     float width_px, size_t min_points = 2);

// A title line with the legend of the three resolutions, then the bars.
void draw_fps_bars(const Painter& p, const std::vector<BarGroup>& groups, float width_px);

}  // namespace hv
