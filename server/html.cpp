#include "server/html.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace hv::server {

// Two zero-padded digits a channel: 0, 128, 255 becomes #0080ff.
std::string css(Rgb c) { return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b); }

// A single pass over the input, so the `&` of a reference just written is not escaped again. Other
// bytes, UTF-8 sequences included, are copied unchanged.
std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string binary_size(double bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  size_t u = 0;
  // Stops at the last unit, so 1024 TiB and more stay in TiB. 1536 is divided once and prints as
  // 1.5 KiB.
  while (bytes >= 1024 && u + 1 < std::size(units)) {
    bytes /= 1024;
    ++u;
  }
  return bytes == std::floor(bytes) ? fmt::format("{:.0f} {}", bytes, units[u]) : fmt::format("{:.1f} {}", bytes, units[u]);
}

std::string svg_line_chart(const LineChart& chart) {
  const std::optional<ChartScale> scale = chart_scale(chart.points, chart.log2_x, chart.log10_y);
  if (!scale) return "<p class=\"note\">Too few points to draw.</p>";
  const std::vector<ChartPoint>& points = scale->points;

  // Plot area inside a 640 x 240 view box, room for labels on the left and below.
  constexpr double kWidth = 640, kHeight = 240, kLeft = 64, kRight = 16, kTop = 16, kBottom = 40;
  const double x0 = scale->x0, x1 = scale->x1, y0 = scale->y0, y1 = scale->y1;
  auto sx = [&](double x) { return kLeft + scale->across_x(x) * (kWidth - kLeft - kRight); };
  auto sy = [&](double y) { return kHeight - kBottom - scale->across_y(y) * (kHeight - kTop - kBottom); };
  auto x_text = [&](double x) {
    return chart.log2_x ? binary_size(std::exp2(x)) : fmt::format("{:g}", x);
  };
  auto y_text = [&](double y) {
    if (!chart.log10_y) return fmt::format("{:g}", y);
    const double v = std::pow(10.0, y);
    return v >= 10 ? fmt::format("{:.0f}", v) : fmt::format("{:.2g}", v);
  };

  std::string line;
  for (const ChartPoint& p : points) line += fmt::format("{:.1f},{:.1f} ", sx(p.x), sy(p.y));
  line.pop_back();

  std::string svg = fmt::format(
      "<svg class=\"chart\" viewBox=\"0 0 {:.0f} {:.0f}\" role=\"img\" aria-label=\"{}\" "
      "xmlns=\"http://www.w3.org/2000/svg\">",
      kWidth, kHeight, escape(chart.title));
  svg += fmt::format("<path class=\"axis\" d=\"M{0:.1f} {1:.1f}V{2:.1f}H{3:.1f}\"/>", kLeft, kTop, kHeight - kBottom,
                     kWidth - kRight);
  std::vector<double> y_marks = {y1, y0};
  if (chart.log10_y) {
    for (double decade = std::ceil(y0); decade < y1; ++decade) {
      // Close to an end, the decade's label would overlap the end's own.
      if (std::abs(sy(decade) - sy(y0)) < 12 || std::abs(sy(decade) - sy(y1)) < 12) continue;
      svg += fmt::format("<path class=\"grid\" d=\"M{:.1f} {:.1f}H{:.1f}\"/>", kLeft, sy(decade), kWidth - kRight);
      y_marks.push_back(decade);
    }
  }
  for (const ChartMarker& m : chart.markers) {
    const std::optional<double> marker = scale->marker_x(m);
    if (!marker) continue;
    const double x = *marker;
    svg += fmt::format("<path class=\"marker\" d=\"M{0:.1f} {1:.1f}V{2:.1f}\"/>", sx(x), kTop, kHeight - kBottom);
    svg += fmt::format("<text class=\"marker\" x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"end\">{}</text>", sx(x) - 3,
                       kTop + 10, escape(m.label));
  }
  svg += fmt::format("<polyline class=\"line\" points=\"{}\"/>", line);
  for (const ChartPoint& p : points) svg += fmt::format("<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"2.5\"/>", sx(p.x), sy(p.y));
  for (double y : y_marks) {
    svg += fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"end\">{}</text>", kLeft - 6,
                       std::max(sy(y) + 4, kTop + 4), y_text(y));
  }
  svg += fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"middle\">{}</text>", kLeft, kHeight - kBottom + 16,
                     escape(x_text(x0)));
  svg += fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"end\">{}</text>", kWidth - kRight,
                     kHeight - kBottom + 16, escape(x_text(x1)));
  svg += fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"middle\">{}</text>", (kLeft + kWidth - kRight) / 2,
                     kHeight - 6, escape(chart.x_label));
  svg += fmt::format("<text x=\"12\" y=\"{:.1f}\" text-anchor=\"middle\" transform=\"rotate(-90 12 {:.1f})\">{}</text>",
                     (kTop + kHeight - kBottom) / 2, (kTop + kHeight - kBottom) / 2, escape(chart.y_label));
  svg += "</svg>";
  return svg;
}

std::string svg_histogram(const Histogram& chart) {
  if (chart.bars.empty()) return "<p class=\"note\">No machines to draw.</p>";
  constexpr double kWidth = 640, kHeight = 200, kLeft = 48, kRight = 16, kTop = 22, kBottom = 40;
  uint64_t most = 1;
  for (const HistogramBar& b : chart.bars) most = std::max(most, b.count);
  const double slot = (kWidth - kLeft - kRight) / static_cast<double>(chart.bars.size());
  const double base = kHeight - kBottom;
  auto value_text = [](double v) { return v >= 100 ? fmt::format("{:.0f}", v) : fmt::format("{:.3g}", v); };
  std::string svg = fmt::format(
      "<svg class=\"chart histogram\" viewBox=\"0 0 {:.0f} {:.0f}\" role=\"img\" aria-label=\"{}\" "
      "xmlns=\"http://www.w3.org/2000/svg\">",
      kWidth, kHeight, escape(chart.title));
  svg += fmt::format("<path class=\"axis\" d=\"M{0:.1f} {1:.1f}V{2:.1f}H{3:.1f}\"/>", kLeft, kTop, base, kWidth - kRight);
  for (size_t i = 0; i < chart.bars.size(); ++i) {
    const HistogramBar& b = chart.bars[i];
    const double h = static_cast<double>(b.count) / static_cast<double>(most) * (base - kTop);
    const double x = kLeft + static_cast<double>(i) * slot;
    svg += fmt::format(
        "<rect class=\"bar{}\" x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\">"
        "<title>{} to {}: {} machine{}</title></rect>",
        b.marked ? " marked" : "", x + 1, base - h, std::max(slot - 2, 1.0), h, value_text(b.low), value_text(b.high),
        b.count, b.count == 1 ? "" : "s");
    if (b.marked && !chart.marked_label.empty()) {
      svg += fmt::format("<text class=\"marker\" x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"middle\">{}</text>",
                         x + slot / 2, std::max(base - h - 4, kTop - 8), escape(chart.marked_label));
    }
  }
  svg += fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"end\">{}</text>", kLeft - 6, kTop + 4, most);
  svg += fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"end\">0</text>", kLeft - 6, base);
  svg += fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"start\">{}</text>", kLeft, base + 16,
                     value_text(chart.bars.front().low));
  svg += fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"end\">{}</text>", kWidth - kRight, base + 16,
                     value_text(chart.bars.back().high));
  svg += fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"middle\">{}</text>", (kLeft + kWidth - kRight) / 2,
                     kHeight - 6, escape(chart.x_label));
  svg += "</svg>";
  return svg;
}

std::string url_component(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    out += plain ? std::string(1, c) : fmt::format("%{:02X}", u);
  }
  return out;
}

}  // namespace hv::server
