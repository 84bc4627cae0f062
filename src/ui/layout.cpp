#include "ui/layout.h"

#include <algorithm>
#include <optional>

namespace hv {

std::vector<Position> wrap_row(std::span<const Size> items, float available_width, float gap_x, float gap_y) {
  std::vector<Position> placed;
  placed.reserve(items.size());
  float x = 0;
  float y = 0;
  float line_height = 0;
  for (const Size& item : items) {
    if (x > 0 && x + item.width > available_width) {
      y += line_height + gap_y;
      x = 0;
      line_height = 0;
    }
    placed.push_back({x, y});
    x += item.width + gap_x;
    line_height = std::max(line_height, item.height);
  }
  return placed;
}

float wrapped_height(std::span<const Size> items, std::span<const Position> placed) {
  float bottom = 0;
  for (size_t i = 0; i < items.size() && i < placed.size(); ++i) {
    bottom = std::max(bottom, placed[i].y + items[i].height);
  }
  return bottom;
}

std::vector<std::string_view> break_lines(std::string_view text, float first_width, float width,
                                          const MeasureText& measure) {
  std::vector<std::string_view> lines;
  float limit = first_width;
  size_t line_start = 0;
  std::optional<size_t> fitted_end;  // end of the last word kept on the current line
  size_t pos = 0;
  while (true) {
    const size_t word_end = std::min(text.find(' ', pos), text.size());
    const bool fits = measure(text.substr(line_start, word_end - line_start)) <= limit;
    if (!fitted_end) {
      if (!fits && lines.empty() && limit < width) {
        // Not even one word fits after the row's start: the text begins on a full line.
        lines.emplace_back();
        limit = width;
        continue;
      }
      fitted_end = word_end;  // a line holds at least one word, fitting or not
    } else if (fits) {
      fitted_end = word_end;
    } else {
      lines.push_back(text.substr(line_start, *fitted_end - line_start));
      limit = width;
      line_start = pos = *fitted_end + 1;
      fitted_end.reset();
      continue;
    }
    if (word_end >= text.size()) break;
    pos = word_end + 1;
  }
  lines.push_back(text.substr(line_start, *fitted_end - line_start));
  return lines;
}

}  // namespace hv
