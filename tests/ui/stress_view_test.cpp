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
  points[2].temperatures = {{"k10temp", 60}, {"nvme", 70}};
  const std::vector<TimelineSeries> series = timeline_series(points);
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0].title, "CPU Mwork/s");
  EXPECT_EQ(series[0].values, (std::vector<float>{8000, 8100}));
  EXPECT_EQ(series[1].title, "Hottest sensor \u00b0C");
  EXPECT_EQ(series[1].values, (std::vector<float>{70}));
  EXPECT_EQ(series_caption(series[0], 603), "CPU Mwork/s \u00b7 8000 to 8100 \u00b7 0:00 to 10:03");
  EXPECT_FALSE(missing_sensors_note(points));
  points[2].temperatures.clear();
  EXPECT_EQ(missing_sensors_note(points), "No temperature sensors on this machine.");
  EXPECT_FALSE(missing_sensors_note({}));
  EXPECT_TRUE(timeline_series({}).empty());
}

}  // namespace
}  // namespace hv
