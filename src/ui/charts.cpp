#include "ui/charts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/fps_scenes.h"
#include "core/text.h"

namespace hv {
namespace {

// A value as an axis shows it: whole above ten, two figures below.
std::string axis_number(double v) { return v >= 10 ? fmt::format("{:.0f}", v) : fmt::format("{:.2g}", v); }

std::string tier_label(std::string_view tier) {
  std::string out(tier);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<LineChartGeometry> line_chart(const LineChartSpec& spec, PlotArea area, size_t min_points) {
  const std::optional<ChartScale> scale = chart_scale(spec.points, spec.log2_x, spec.log10_y, min_points);
  if (!scale) return std::nullopt;
  const double x0 = scale->x0, x1 = scale->x1, y0 = scale->y0, y1 = scale->y1;
  auto sx = [&](double x) { return area.left + static_cast<float>(scale->across_x(x)) * area.width; };
  auto sy = [&](double y) { return area.bottom() - static_cast<float>(scale->across_y(y)) * area.height; };
  auto x_text = [&](double x) { return spec.log2_x ? binary_size_text(std::exp2(x)) : axis_number(x); };
  auto y_text = [&](double y) { return axis_number(spec.log10_y ? std::pow(10.0, y) : y); };

  LineChartGeometry g;
  for (const ChartPoint& p : scale->points) g.line.push_back({sx(p.x), sy(p.y)});
  g.x_texts = {{sx(x0), x_text(x0)}, {sx(x1), x_text(x1)}};
  g.y_texts = {{sy(y1), y_text(y1)}, {sy(y0), y_text(y0)}};
  if (spec.log10_y) {
    // Each power of ten between the ends, unless it would sit on an end's text.
    const float gap = area.height / 8;
    for (double decade = std::ceil(y0); decade < y1; ++decade) {
      if (std::abs(sy(decade) - sy(y0)) < gap || std::abs(sy(decade) - sy(y1)) < gap) continue;
      g.y_texts.push_back({sy(decade), y_text(decade)});
    }
  }
  for (const ChartMarker& m : spec.markers) {
    if (const std::optional<double> x = scale->marker_x(m)) g.markers.push_back({sx(*x), m.label});
  }
  return g;
}

std::optional<BarChartGeometry> bar_chart(const std::vector<BarGroup>& groups, PlotArea area) {
  double top = 0;
  for (const BarGroup& g : groups) {
    for (const std::optional<double>& v : g.values) {
      if (v && std::isfinite(*v)) top = std::max(top, *v);
    }
  }
  if (!(top > 0)) return std::nullopt;
  BarChartGeometry out;
  const float slot = area.width / static_cast<float>(groups.size());
  // Three bars fill 70 % of a group's slot; the rest separates the groups.
  const float bar_w = slot * 0.7f / 3;
  for (size_t i = 0; i < groups.size(); ++i) {
    const float group_left = area.left + slot * static_cast<float>(i) + slot * 0.15f;
    for (size_t s = 0; s < groups[i].values.size(); ++s) {
      const std::optional<double>& v = groups[i].values[s];
      if (!v || !std::isfinite(*v) || *v < 0) continue;
      const float h = static_cast<float>(*v / top) * area.height;
      const float left = group_left + bar_w * static_cast<float>(s);
      out.bars.push_back({left, area.bottom() - h, left + bar_w, area.bottom(), s});
    }
    out.group_texts.push_back({area.left + slot * (static_cast<float>(i) + 0.5f), groups[i].name});
  }
  out.y_texts = {{area.top, axis_number(top)}, {area.bottom(), "0"}};
  return out;
}

LineChartSpec cache_sweep_chart(const ExpandedResults& expanded) {
  LineChartSpec spec{.log2_x = true, .log10_y = true};
  for (const CachePoint& p : expanded.cache_latency.points) {
    spec.points.push_back({static_cast<double>(p.bytes), p.latency_ns});
  }
  // Where one tier of the ladder ends and the next begins: the largest
  // block of each tier but the last.
  std::vector<LatencyPoint> ladder = expanded.memory.latency;
  std::erase_if(ladder, [](const LatencyPoint& p) { return p.block_bytes == 0 || p.tier.empty(); });
  std::stable_sort(ladder.begin(), ladder.end(),
                   [](const LatencyPoint& a, const LatencyPoint& b) { return a.block_bytes < b.block_bytes; });
  for (size_t i = 0; i + 1 < ladder.size(); ++i) {
    if (ladder[i].tier != ladder[i + 1].tier) {
      spec.markers.push_back({static_cast<double>(ladder[i].block_bytes), tier_label(ladder[i].tier)});
    }
  }
  return spec;
}

LineChartSpec sustained_write_chart(const DiskResult& disk) {
  LineChartSpec spec;
  for (const CurvePoint& p : disk.sequential_curve) spec.points.push_back({static_cast<double>(p.second), p.mbs});
  return spec;
}

std::vector<BarGroup> fps_bar_groups(const FpsResult& fps) {
  std::vector<BarGroup> out;
  for (const FpsSceneName& scene : kFpsScenes) {
    BarGroup g{std::string(scene.name), {}};
    bool any = false;
    for (const FpsScene& s : fps.scenes) {
      if (s.name != scene.name) continue;
      for (size_t r = 0; r < kFpsResolutions.size() && r < g.values.size(); ++r) {
        if (s.width == kFpsResolutions[r].width && s.height == kFpsResolutions[r].height) {
          g.values[r] = s.avg;
          any = true;
        }
      }
    }
    if (any) out.push_back(std::move(g));
  }
  return out;
}

}  // namespace hv
