#include "ui/draw_charts.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/fps_scenes.h"

namespace hv {
namespace {

constexpr float kChartHeight = 150;  // points, plot and axis texts
constexpr float kLeftGutter = 52, kBottomGutter = 20, kTopGutter = 8, kRightGutter = 12;

ImU32 ink(Role role) {
  const Rgb c = colour(role);
  return IM_COL32(c.r, c.g, c.b, 255);
}

struct Canvas {
  ImDrawList* list;
  ImVec2 origin;  // top left of the chart in screen pixels
  PlotArea plot;  // in pixels from the origin
};

// Reserves the chart's room under the cursor and frames its plot area.
Canvas begin_canvas(const Painter& p, float width_px) {
  Canvas c{ImGui::GetWindowDrawList(), ImGui::GetCursorScreenPos(), {}};
  const float height = p.px(kChartHeight);
  c.plot = {p.px(kLeftGutter), p.px(kTopGutter), std::max(p.px(40), width_px - p.px(kLeftGutter + kRightGutter)),
            height - p.px(kTopGutter + kBottomGutter)};
  ImGui::Dummy(ImVec2(width_px, height));
  const ImVec2 a(c.origin.x + c.plot.left, c.origin.y + c.plot.top);
  const ImVec2 b(c.origin.x + c.plot.left, c.origin.y + c.plot.bottom());
  const ImVec2 d(c.origin.x + c.plot.right(), c.origin.y + c.plot.bottom());
  c.list->AddLine(a, b, ink(Role::Border), p.px(1));
  c.list->AddLine(b, d, ink(Role::Border), p.px(1));
  return c;
}

void note_text(const Painter& p, const Canvas& c, ImVec2 at, Role role, std::string_view text) {
  ImFont* font = p.fonts.font(TextStyle::Note);
  c.list->AddText(font, font->FontSize, ImVec2(c.origin.x + at.x, c.origin.y + at.y), ink(role), text.data(),
                  text.data() + text.size());
}

float note_width(const Painter& p, std::string_view text) { return p.text_width(TextStyle::Note, text); }

void y_axis_texts(const Painter& p, const Canvas& c, const std::vector<AxisText>& texts) {
  const float h = p.line_height(TextStyle::Note);
  for (const AxisText& t : texts) {
    note_text(p, c, ImVec2(c.plot.left - p.px(6) - note_width(p, t.text), t.at - h / 2), Role::Muted, t.text);
  }
}

}  // namespace

void draw_line_chart(const Painter& p, std::string_view title, std::string_view y_unit, const LineChartSpec& spec,
                     float width_px, size_t min_points) {
  // The geometry is found on a plot of the final size, so it is asked for
  // before anything is reserved: a chart with too few points leaves no gap.
  const PlotArea probe{0, 0, 100, 100};
  if (!line_chart(spec, probe, min_points)) return;
  p.space(6);
  p.text(TextStyle::Body, Role::Text, fmt::format("{} ({})", title, y_unit));
  const Canvas c = begin_canvas(p, width_px);
  const std::optional<LineChartGeometry> g = line_chart(spec, c.plot, min_points);
  const float top = c.origin.y + c.plot.top, bottom = c.origin.y + c.plot.bottom();
  for (const AxisText& m : g->markers) {
    const float x = c.origin.x + m.at;
    c.list->AddLine(ImVec2(x, top), ImVec2(x, bottom), ink(Role::Border), p.px(1));
    note_text(p, c, ImVec2(m.at - note_width(p, m.text) - p.px(3), c.plot.top), Role::Muted, m.text);
  }
  std::vector<ImVec2> line;
  for (const Pixel& px : g->line) line.emplace_back(c.origin.x + px.x, c.origin.y + px.y);
  c.list->AddPolyline(line.data(), static_cast<int>(line.size()), ink(Role::Accent), 0, p.px(2));
  for (const ImVec2& v : line) c.list->AddCircleFilled(v, p.px(2.5f), ink(Role::Accent));
  y_axis_texts(p, c, g->y_texts);
  for (size_t i = 0; i < g->x_texts.size(); ++i) {
    const AxisText& t = g->x_texts[i];
    // The first text starts at its point, the last ends at its point.
    const float x = i == 0 ? t.at : t.at - note_width(p, t.text);
    note_text(p, c, ImVec2(x, c.plot.bottom() + p.px(3)), Role::Muted, t.text);
  }
}

void draw_fps_bars(const Painter& p, const std::vector<BarGroup>& groups, float width_px) {
  if (!bar_chart(groups, {0, 0, 100, 100})) return;
  p.space(6);
  p.text(TextStyle::Body, Role::Text, "Average FPS of each scene");
  // The legend: one coloured square and the resolution's name each.
  ImGui::SameLine();
  for (size_t r = 0; r < kFpsResolutions.size(); ++r) {
    ImGui::SameLine(0, p.px(14));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float side = p.px(10), lift = (p.line_height(TextStyle::Note) - side) / 2;
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(at.x, at.y + lift + p.px(3)),
                                              ImVec2(at.x + side, at.y + lift + p.px(3) + side),
                                              ink(kResolutionRoles[r]));
    ImGui::Dummy(ImVec2(side, side));
    ImGui::SameLine(0, p.px(5));
    p.text(TextStyle::Note, Role::Muted, kFpsResolutions[r].label);
  }
  const Canvas c = begin_canvas(p, width_px);
  const std::optional<BarChartGeometry> g = bar_chart(groups, c.plot);
  for (const Bar& b : g->bars) {
    c.list->AddRectFilled(ImVec2(c.origin.x + b.left, c.origin.y + b.top),
                          ImVec2(c.origin.x + b.right, c.origin.y + b.bottom), ink(kResolutionRoles[b.series]));
  }
  y_axis_texts(p, c, g->y_texts);
  for (const AxisText& t : g->group_texts) {
    note_text(p, c, ImVec2(t.at - note_width(p, t.text) / 2, c.plot.bottom() + p.px(3)), Role::Muted, t.text);
  }
}

}  // namespace hv
