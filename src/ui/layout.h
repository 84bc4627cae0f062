#pragma once
// Placement rules the toolkit does not have: rows that wrap onto further
// lines, and text that flows on from the end of a row. Pure arithmetic in
// points, so it can be checked without a window.

#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace hv {

struct Size {
  float width = 0;
  float height = 0;
};

struct Position {
  float x = 0;
  float y = 0;
};

// Items placed left to right with `gap_x` between them; an item that would
// cross `available_width` starts a new line `gap_y` below the tallest item of
// the line before. An item wider than the whole width gets a line of its own.
std::vector<Position> wrap_row(std::span<const Size> items, float available_width, float gap_x, float gap_y);

// Total height of a wrapped row (0 without items).
float wrapped_height(std::span<const Size> items, std::span<const Position> placed);

using MeasureText = std::function<float(std::string_view)>;

// Greedy word wrap: the first line has `first_width` left (it continues a
// row), the later ones `width`. Lines break at spaces, which are dropped at a
// break; a word longer than a line keeps a line of its own. The first line is
// empty when not even the first word fits after the row's start.
std::vector<std::string_view> break_lines(std::string_view text, float first_width, float width,
                                          const MeasureText& measure);

}  // namespace hv
