#pragma once
// The main window's size on the monitor it is on: its points at that
// monitor's scale, but never more than the monitor's work area (the screen
// less the taskbar) holds with the window's frame around it. Pure arithmetic
// in pixels, so it can be checked without a window.

#include <span>

namespace hv {

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The frame the window system draws around the inner area, in pixels.
struct FrameMargins {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

struct InnerSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const InnerSize&, const InnerSize&) = default;
};

struct WindowFit {
  InnerSize size;     // what the window asks for
  InnerSize minimum;  // its smallest size, never above `size`
  friend bool operator==(const WindowFit&, const WindowFit&) = default;
};

// `width_points` x `height_points` (at least `min_width_points` x
// `min_height_points`) at `scale`, cut to what `work_area` leaves inside
// `frame`; every size at least 1 pixel. A work area of no size (unknown)
// cuts nothing.
WindowFit fit_window(float width_points, float height_points, float min_width_points, float min_height_points,
                     float scale, PixelRect work_area, FrameMargins frame);

// Where the inner area `inner` moves so that it and its frame lie inside
// `work_area`, as far as they fit: a window that reaches past the area's
// right or bottom edge moves back into it, never past its left or top edge.
PixelRect place_inside(PixelRect inner, FrameMargins frame, PixelRect work_area);

// The index of the area that `window` overlaps most; 0 when it overlaps
// none or there are none.
size_t area_holding(PixelRect window, std::span<const PixelRect> areas);

}  // namespace hv
