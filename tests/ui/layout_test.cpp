#include "ui/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hv {
namespace {

TEST(WrapRow, ItemsWrapWhenTheNextWouldCrossTheEdge) {
  struct Case {
    const char* name;
    std::vector<Size> items;
    float width;
    std::vector<Position> expected;
  };
  const std::vector<Case> cases = {
      {"all on one line", {{10, 5}, {20, 5}, {30, 5}}, 100, {{0, 0}, {12, 0}, {34, 0}}},
      // 0..30, gap 2, 32..62: the second item ends exactly at the edge and stays.
      {"ending exactly at the edge", {{30, 5}, {30, 5}}, 62, {{0, 0}, {32, 0}}},
      {"one point too wide", {{30, 5}, {30, 5}}, 61.5f, {{0, 0}, {0, 8}}},
      // The second line starts below the tallest item of the first.
      {"lines below the tallest", {{30, 5}, {30, 9}, {30, 4}, {30, 4}}, 70, {{0, 0}, {32, 0}, {0, 12}, {32, 12}}},
      {"wider than the whole width", {{10, 5}, {200, 5}, {10, 5}}, 100, {{0, 0}, {0, 8}, {0, 16}}},
      {"nothing", {}, 100, {}},
  };
  for (const Case& c : cases) {
    const std::vector<Position> placed = wrap_row(c.items, c.width, 2, 3);
    ASSERT_EQ(placed.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < placed.size(); ++i) {
      EXPECT_EQ(placed[i].x, c.expected[i].x) << c.name << " item " << i;
      EXPECT_EQ(placed[i].y, c.expected[i].y) << c.name << " item " << i;
    }
  }
}

TEST(WrapRow, HeightIsTheLowestBottom) {
  const std::vector<Size> items = {{30, 5}, {30, 9}, {30, 4}};
  EXPECT_EQ(wrapped_height(items, wrap_row(items, 70, 2, 3)), 16);
  EXPECT_EQ(wrapped_height({}, {}), 0);
}

TEST(BreakLines, FillsTheFirstLineThenFullLines) {
  // One point per byte.
  const MeasureText measure = [](std::string_view t) { return static_cast<float>(t.size()); };
  struct Case {
    const char* text;
    float first, width;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"fits on the first line", 40, 40, {"fits on the first line"}},
      {"aaa bbb ccc ddd", 7, 11, {"aaa bbb", "ccc ddd"}},
      {"aaa bbb ccc ddd", 8, 7, {"aaa bbb", "ccc ddd"}},
      // Not even the first word fits after the row's start.
      {"aaaa bb", 3, 10, {"", "aaaa bb"}},
      // A word longer than a full line keeps a line of its own.
      {"a verylongword b", 5, 5, {"a", "verylongword", "b"}},
      {"", 5, 10, {""}},
      {"one", 0, 10, {"", "one"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string_view> lines = break_lines(c.text, c.first, c.width, measure);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), c.expected) << c.text << " " << c.first;
  }
}

}  // namespace
}  // namespace hv
