#include "ui/stress_view.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(StressView, ChooserLabels) {
  const std::pair<int, const char*> cases[] = {
      {1, "1 min"}, {30, "30 min"}, {60, "1 h"}, {90, "90 min"}, {1440, "24 h"}};
  for (const auto& [minutes, label] : cases) EXPECT_EQ(stress_minutes_label(minutes), label);
}

TEST(StressView, SeriesTakeOnlyWhatTheTimelineHas) {
  std::vector<StressPoint> points(3);
  for (size_t i = 0; i < points.size(); ++i) points[i].seconds = double(i + 1);
  points[1].cpu_mwork_s = 8000;
  points[2].cpu_mwork_s = 8100;
  points[2].raster_fps = 41;
  points[2].temperatures = {{"k10temp", 60}, {"nvme", 70}};
  const std::vector<TimelineSeries> series = timeline_series(points);
  ASSERT_EQ(series.size(), 3u);
  EXPECT_EQ(series[0].title, "CPU");
  EXPECT_EQ(series[0].unit, "Mwork/s");
  ASSERT_EQ(series[0].points.size(), 2u);
  EXPECT_EQ(series[0].points[1].x, 3);
  EXPECT_EQ(series[0].points[1].y, 8100);
  EXPECT_EQ(series[1].title, "GPU raster");
  EXPECT_EQ(series[1].unit, "fps");
  ASSERT_EQ(series[1].points.size(), 1u);
  EXPECT_EQ(series[1].points[0].y, 41);
  EXPECT_EQ(series[2].title, "Hottest sensor");
  ASSERT_EQ(series[2].points.size(), 1u);
  EXPECT_EQ(series[2].points[0].y, 70);
  EXPECT_FALSE(missing_sensors_note(points));
  points[2].temperatures.clear();
  EXPECT_EQ(missing_sensors_note(points), "No temperature sensors on this machine.");
  EXPECT_FALSE(missing_sensors_note({}));
  EXPECT_TRUE(timeline_series({}).empty());
}

TEST(StressView, ALongTimelineIsAveragedDownToWhatAChartCanShow) {
  std::vector<StressPoint> points(10);
  for (size_t i = 0; i < points.size(); ++i) {
    points[i].seconds = double(i + 1);
    points[i].cpu_mwork_s = 100.0 * double(i + 1);
  }
  const struct {
    size_t max_points;
    std::vector<double> xs, ys;
  } cases[] = {
      {20, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}},
      {5, {1.5, 3.5, 5.5, 7.5, 9.5}, {150, 350, 550, 750, 950}},
      {3, {2, 5, 8.5}, {200, 500, 850}},  // shares of 3, 3 and 4 points
  };
  for (const auto& c : cases) {
    const std::vector<ChartPoint> got = timeline_series(points, c.max_points).at(0).points;
    ASSERT_EQ(got.size(), c.xs.size()) << c.max_points;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_DOUBLE_EQ(got[i].x, c.xs[i]) << c.max_points << " " << i;
      EXPECT_DOUBLE_EQ(got[i].y, c.ys[i]) << c.max_points << " " << i;
    }
  }
}

}  // namespace
}  // namespace hv
