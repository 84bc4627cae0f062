// The main window moved to a monitor of another scale: its fonts are drawn
// again at that scale and its size follows, cut to what the screen holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/fixture_root.h"
#include "support/xvfb_server.h"
#include "ui/bench_app.h"
#include "ui/main_window.h"

namespace hv {
namespace {

struct BmpSize {
  int32_t width = 0, height = 0;
  friend bool operator==(const BmpSize&, const BmpSize&) = default;
};

BmpSize bmp_size(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char header[26] = {};
  in.read(header, sizeof header);
  BmpSize size;
  std::memcpy(&size.width, header + 18, 4);
  std::memcpy(&size.height, header + 22, 4);
  if (size.height < 0) size.height = -size.height;
  return size;
}

TEST(WindowScale, FontsAndSizeFollowTheMonitorsScale) {
  // 1920 x 1080, no window manager: the work area is the whole screen.
  testing::XvfbServer x;
  ASSERT_TRUE(x.running());
  testing::FixtureRoot root;
  struct Case {
    float scale;
    BmpSize picture;
  };
  // 880 x 840 points: at 150 % 1320 x 1260, cut to the screen's 1080 rows.
  const Case cases[] = {{1.0f, {880, 840}}, {1.5f, {1320, 1080}}, {1.25f, {1100, 1050}}};
  for (const Case& c : cases) {
    auto window = MainWindow::open();
    ASSERT_TRUE(window) << window.error();
    (*window)->set_scale(c.scale);
    const std::filesystem::path picture = root.path() / "window.bmp";
    BenchApp::Setup setup;
    setup.screenshot_path = picture;
    setup.screenshot_timing.idle = true;
    BenchApp app(std::move(setup));
    (*window)->run(app);
    EXPECT_EQ(bmp_size(picture), c.picture) << c.scale;
  }
}

}  // namespace
}  // namespace hv
