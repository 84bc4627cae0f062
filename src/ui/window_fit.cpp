#include "ui/window_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace hv {
namespace {

int pixels(float points, float scale) { return std::max(1, static_cast<int>(std::lround(points * scale))); }

int64_t overlap(int a_start, int a_size, int b_start, int b_size) {
  const int64_t start = std::max<int64_t>(a_start, b_start);
  const int64_t end = std::min<int64_t>(int64_t{a_start} + a_size, int64_t{b_start} + b_size);
  return std::max<int64_t>(0, end - start);
}

}  // namespace

WindowFit fit_window(float width_points, float height_points, float min_width_points, float min_height_points,
                     float scale, PixelRect work_area, FrameMargins frame) {
  if (!(scale > 0)) scale = 1;
  WindowFit fit;
  fit.size = {pixels(width_points, scale), pixels(height_points, scale)};
  fit.minimum = {pixels(min_width_points, scale), pixels(min_height_points, scale)};
  if (work_area.width > 0 && work_area.height > 0) {
    const int room_w = std::max(1, work_area.width - frame.left - frame.right);
    const int room_h = std::max(1, work_area.height - frame.top - frame.bottom);
    fit.size = {std::min(fit.size.width, room_w), std::min(fit.size.height, room_h)};
  }
  fit.minimum = {std::min(fit.minimum.width, fit.size.width), std::min(fit.minimum.height, fit.size.height)};
  return fit;
}

PixelRect place_inside(PixelRect inner, FrameMargins frame, PixelRect work_area) {
  if (work_area.width <= 0 || work_area.height <= 0) return inner;
  const auto place = [](int at, int size, int before, int after, int start, int room) {
    const int64_t last = int64_t{start} + room - after - size;  // the furthest start that still fits
    int64_t placed = std::min<int64_t>(at, last);
    placed = std::max<int64_t>(placed, int64_t{start} + before);
    return static_cast<int>(placed);
  };
  inner.x = place(inner.x, inner.width, frame.left, frame.right, work_area.x, work_area.width);
  inner.y = place(inner.y, inner.height, frame.top, frame.bottom, work_area.y, work_area.height);
  return inner;
}

size_t area_holding(PixelRect window, std::span<const PixelRect> areas) {
  size_t best = 0;
  int64_t best_overlap = 0;
  for (size_t i = 0; i < areas.size(); ++i) {
    const int64_t o = overlap(window.x, window.width, areas[i].x, areas[i].width) *
                      overlap(window.y, window.height, areas[i].y, areas[i].height);
    if (o > best_overlap) {
      best = i;
      best_overlap = o;
    }
  }
  return best;
}

}  // namespace hv
