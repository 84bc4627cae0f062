#include "ui/window_fit.h"

#include <gtest/gtest.h>

#include <vector>

namespace hv {
namespace {

TEST(WindowFit, PointsAtTheScaleWithinTheWorkArea) {
  // A Windows 10 frame: 8 pixels at the sides and bottom, 31 with the title bar.
  const FrameMargins frame{8, 31, 8, 8};
  struct Case {
    const char* what;
    float scale;
    PixelRect work_area;
    FrameMargins frame;
    WindowFit fit;
  };
  const Case cases[] = {
      {"100 % on 1920 x 1080", 1.0f, {0, 0, 1920, 1040}, frame, {{880, 840}, {640, 600}}},
      // 1320 x 1260 asked for: the height is cut to the work area.
      {"150 % on 1920 x 1080", 1.5f, {0, 0, 1920, 1040}, frame, {{1320, 1001}, {960, 900}}},
      {"200 % on a 2560 x 1440 monitor left of the primary", 2.0f, {-2560, 0, 2560, 1400}, frame,
       {{1760, 1361}, {1280, 1200}}},
      // Below even the minimum: the minimum follows the size down.
      {"175 % on 1366 x 768", 1.75f, {0, 0, 1366, 728}, frame, {{1350, 689}, {1120, 689}}},
      {"work area unknown", 1.25f, {0, 0, 0, 0}, frame, {{1100, 1050}, {800, 750}}},
      {"scale unknown", 0.0f, {0, 0, 1920, 1040}, frame, {{880, 840}, {640, 600}}},
      {"no room at all", 1.0f, {0, 0, 10, 10}, frame, {{1, 1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_window(880, 840, 640, 600, c.scale, c.work_area, c.frame), c.fit) << c.what;
  }
}

TEST(WindowFit, WindowMovesBackInsideTheWorkArea) {
  const FrameMargins frame{8, 31, 8, 8};
  const PixelRect area{0, 0, 1920, 1040};
  struct Case {
    const char* what;
    PixelRect inner;
    PixelRect placed;
  };
  const Case cases[] = {
      {"inside already", {100, 100, 880, 840}, {100, 100, 880, 840}},
      {"past the bottom", {200, 150, 1320, 1001}, {200, 31, 1320, 1001}},
      {"past the right", {1500, 40, 880, 840}, {1032, 40, 880, 840}},
      {"title bar above the screen", {100, 0, 880, 840}, {100, 31, 880, 840}},
      {"larger than the area: its top left stays visible", {50, 50, 3000, 2000}, {8, 31, 3000, 2000}},
  };
  for (const Case& c : cases) EXPECT_EQ(place_inside(c.inner, frame, area), c.placed) << c.what;
  EXPECT_EQ(place_inside({-3000, 10, 880, 840}, frame, {-2560, 0, 2560, 1400}), (PixelRect{-2552, 31, 880, 840}));
  EXPECT_EQ(place_inside({5, 5, 10, 10}, frame, {}), (PixelRect{5, 5, 10, 10}));
}

TEST(WindowFit, WindowBelongsToTheAreaItOverlapsMost) {
  const std::vector<PixelRect> areas = {{0, 0, 1920, 1040}, {1920, 0, 2560, 1400}, {-1280, 0, 1280, 984}};
  struct Case {
    PixelRect window;
    size_t area;
  };
  const Case cases[] = {
      {{100, 100, 880, 840}, 0},
      {{1800, 100, 880, 840}, 1},  // mostly on the second
      {{-1000, 50, 880, 840}, 2},
      {{-5000, -5000, 100, 100}, 0},  // on none: the first
  };
  for (const Case& c : cases) EXPECT_EQ(area_holding(c.window, areas), c.area) << c.window.x;
  EXPECT_EQ(area_holding({0, 0, 10, 10}, {}), 0u);
}

}  // namespace
}  // namespace hv
