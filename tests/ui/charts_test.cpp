#include "ui/charts.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/report_fixture.h"

namespace hv {
namespace {

constexpr PlotArea kArea{10, 20, 200, 100};  // x 10..210, y 20..120

// Points to pixels on each kind of axis, and what is left out.
TEST(Charts, LineChartPlacesPointsOnItsAxes) {
  const struct {
    const char* name;
    LineChartSpec spec;
    std::vector<Pixel> line;
    std::vector<std::string> x_texts, y_texts;
  } cases[] = {
      // Linear y from zero, points sorted by x.
      {"linear", {{{2, 50}, {0, 100}, {1, 0}}}, {{10, 20}, {110, 120}, {210, 70}}, {"0", "2"}, {"100", "0"}},
      // Sizes on a base-2 axis, latencies on a base-10 one: 1, 10, 100 ns
      // fall at the bottom, the middle and the top.
      {"logarithmic",
       {{{4096, 1}, {65536, 10}, {1048576, 100}}, true, true, {}},
       {{10, 120}, {110, 70}, {210, 20}},
       {"4 KiB", "1 MiB"},
       {"100", "1", "10"}},
      // Non-finite points, and a non-positive one on a log axis, are dropped.
      {"unusable points",
       {{{NAN, 1}, {0, 5}, {1, INFINITY}, {2, 10}, {4, 20}}, true, true, {}},
       {{10, 120}, {210, 20}},
       {"2 B", "4 B"},
       {"20", "10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto g = line_chart(c.spec, kArea);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->line.size(), c.line.size());
    for (size_t i = 0; i < c.line.size(); ++i) {
      EXPECT_NEAR(g->line[i].x, c.line[i].x, 1e-3) << i;
      EXPECT_NEAR(g->line[i].y, c.line[i].y, 1e-3) << i;
    }
    std::vector<std::string> xs, ys;
    for (const AxisText& t : g->x_texts) xs.push_back(t.text);
    for (const AxisText& t : g->y_texts) ys.push_back(t.text);
    EXPECT_EQ(xs, c.x_texts);
    EXPECT_EQ(ys, c.y_texts);
  }
  // Too few points for a curve: nothing is drawn.
  EXPECT_FALSE(line_chart({{{0, 1}, {1, 2}}}, kArea, kMinCurvePoints));
  EXPECT_TRUE(line_chart({{{0, 1}, {1, 2}, {2, 2}}}, kArea, kMinCurvePoints));
  EXPECT_FALSE(line_chart({{{0, 1}}}, kArea));
}

// The tiers of the ladder mark where each ends on the sweep, inside its range
// only.
TEST(Charts, CacheSweepCarriesTheLaddersTierBoundaries) {
  ExpandedResults e;
  e.cache_latency.points = {{8192, 1.0}, {1 << 20, 4.0}, {64 << 20, 80.0}};
  e.memory.latency = {{1 << 30, 90, "dram"}, {32768, 1, "l1"}, {262144, 3, "l2"}, {65536, 1.1, "l1"}, {4096, 1, "l1"}};
  const LineChartSpec spec = cache_sweep_chart(e);
  ASSERT_EQ(spec.markers.size(), 2u);
  EXPECT_EQ(spec.markers[0].label, "L1");
  EXPECT_EQ(spec.markers[0].x, 65536);
  EXPECT_EQ(spec.markers[1].label, "L2");
  const auto g = line_chart(spec, kArea);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->markers.size(), 2u);
  // 64 KiB is three of the thirteen octaves from 8 KiB to 64 MiB.
  EXPECT_NEAR(g->markers[0].at, 10 + 200.0 * 3 / 13, 1e-3);
  // A boundary past the sweep's end (the 1 GiB block) is not drawn.
  e.memory.latency.push_back({1u << 31, 95, "dram2"});
  EXPECT_EQ(cache_sweep_chart(e).markers.size(), 3u);
  EXPECT_EQ(line_chart(cache_sweep_chart(e), kArea)->markers.size(), 2u);
}

TEST(Charts, FpsBarsShareOneScaleFromZero) {
  const std::vector<BarGroup> groups = fps_bar_groups(*testing::full_report().fps);
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(groups.front().name, "Instancing");
  EXPECT_EQ(groups.front().values[0], 612.25);
  EXPECT_FALSE(groups.front().values[1]);  // not in the fixture
  EXPECT_EQ(groups.front().values[2], 300);

  const auto g = bar_chart({{"a", {100, 50, std::nullopt}}, {"b", {200, std::nullopt, 0}}}, kArea);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->bars.size(), 4u);
  // The tallest bar spans the area; the others are to its scale.
  EXPECT_FLOAT_EQ(g->bars[2].top, 20);
  EXPECT_FLOAT_EQ(g->bars[0].top, 70);
  EXPECT_FLOAT_EQ(g->bars[1].top, 95);
  EXPECT_FLOAT_EQ(g->bars[3].top, 120);  // a zero has no height
  EXPECT_EQ(g->bars[3].series, 2u);
  for (const Bar& b : g->bars) EXPECT_FLOAT_EQ(b.bottom, 120);
  // Two groups, each half the width: the second starts past the first.
  EXPECT_GT(g->bars[2].left, g->bars[1].right);
  EXPECT_FLOAT_EQ(g->group_texts[1].at, 160);
  EXPECT_EQ(g->y_texts.front().text, "200");
  EXPECT_FALSE(bar_chart({{"a", {std::nullopt, std::nullopt, std::nullopt}}}, kArea));
  EXPECT_FALSE(bar_chart({}, kArea));
}

}  // namespace
}  // namespace hv
