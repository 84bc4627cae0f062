#include "core/chart_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace hv {
namespace {

TEST(ChartScale, AxesFromThePointsTheyCanShow) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<ChartPoint> points = {{4, 30}, {1, 10}, {nan, 5}, {2, -1}, {8, 0}};
  const auto linear = chart_scale(points, false, false);
  ASSERT_TRUE(linear);
  EXPECT_EQ(linear->points.size(), 4u);  // the NaN is left out
  EXPECT_EQ(linear->points.front().x, 1);
  EXPECT_EQ(linear->x0, 1);
  EXPECT_EQ(linear->x1, 8);
  EXPECT_EQ(linear->y0, -1);  // from zero, or below it when a value is
  EXPECT_EQ(linear->y1, 30);

  const auto logs = chart_scale(points, true, true);  // the non-positive y are left out
  ASSERT_TRUE(logs);
  EXPECT_EQ(logs->points.size(), 2u);
  EXPECT_EQ(logs->x0, 0);
  EXPECT_EQ(logs->x1, 2);
  EXPECT_DOUBLE_EQ(logs->y0, 1);
  EXPECT_DOUBLE_EQ(logs->y1, std::log10(30.0));
  EXPECT_EQ(logs->marker_x({4, "L2"}), 2);
  EXPECT_FALSE(logs->marker_x({16, "L3"}));  // past the last point
  EXPECT_FALSE(logs->marker_x({0, "none"}));

  const std::vector<ChartPoint> flat = {{1, 5}, {2, 5}};
  const auto log_flat = chart_scale(flat, false, true);
  ASSERT_TRUE(log_flat);
  EXPECT_DOUBLE_EQ(log_flat->y1 - log_flat->y0, 1);  // never an empty span
  EXPECT_DOUBLE_EQ(log_flat->across_y(log_flat->y0), 0);

  EXPECT_FALSE(chart_scale(std::vector<ChartPoint>{{1, 1}}, false, false));
  EXPECT_FALSE(chart_scale(points, false, false, 5));
  const std::vector<ChartPoint> one_x = {{3, 1}, {3, 2}};
  EXPECT_EQ(chart_scale(one_x, false, false)->across_x(3), 0);
}

}  // namespace
}  // namespace hv
