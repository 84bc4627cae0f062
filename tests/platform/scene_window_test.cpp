// The scene window as other X clients see it, on a private X server.

#include "platform/scene_window.h"

#include <gtest/gtest.h>

#include "support/x_client.h"
#include "support/xvfb_server.h"

namespace hv::platform {
namespace {

using hv::testing::XClient;

TEST(SceneWindowPlacement, CentredOrAtTheCorner) {
  struct Case {
    int screen_w, screen_h, x, y;
  };
  // Half of the spare room goes before the window: (1920-1280)/2 = 320 and (1080-720)/2 = 180.
  // Each axis is worked out alone, so 1024x768 gives 0 across and (768-720)/2 = 24 down. Negative
  // room becomes 0, which keeps the top left corner on the screen.
  const Case cases[] = {
      {1920, 1080, 320, 180},
      {1024, 768, 0, 24},  // too narrow: only the height is centred
      {1281, 721, 0, 0},   // half a pixel of room is none
      {800, 600, 0, 0},
  };
  for (const Case& c : cases) {
    const WindowOrigin o = centred_window_origin(c.screen_w, c.screen_h, 1280, 720);
    EXPECT_EQ(o.x, c.x) << c.screen_w << "x" << c.screen_h;
    EXPECT_EQ(o.y, c.y) << c.screen_w << "x" << c.screen_h;
  }
}

TEST(SceneWindow, NoneWithoutADisplay) {
  // The guard has to stay in scope while open() runs.
  hv::testing::NoDisplay no_display;
  EXPECT_FALSE(SceneWindow::open("title", 64, 64));
}

class SceneWindowOnX : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test goes on without a server.
  void SetUp() override { ASSERT_TRUE(xvfb_.running()) << "Xvfb could not be started"; }

  // ASSERT macros need a function that returns void, so a wrong count is recorded with EXPECT and
  // the caller still gets an id, XCB_NONE when the list is empty.
  xcb_window_t only_scene_window(XClient& x) {
    const auto windows = x.windows_of_class("ZembrikHolvaneScene");
    EXPECT_EQ(windows.size(), 1u);
    return windows.empty() ? XCB_NONE : windows.front();
  }

  // GoogleTest builds a new fixture for each test, so each has its own server. As a member it also
  // outlives the windows and clients that are locals of the test body.
  hv::testing::XvfbServer xvfb_;
};

TEST_F(SceneWindowOnX, TitledCentredAndFixedInSize) {
  auto window = SceneWindow::open("Zembrik Benchmark: rendered FPS", 1280, 720);
  ASSERT_TRUE(window);
  XClient x;
  ASSERT_TRUE(x.connected());
  const xcb_window_t id = only_scene_window(x);
  const auto g = x.geometry(id);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->x, 320);
  EXPECT_EQ(g->y, 180);
  EXPECT_EQ(g->width, 1280);
  EXPECT_EQ(g->height, 720);

  // WM_NORMAL_HINTS is 18 words long, with the minimum width and height in words 5 and 6 and the
  // maximum in 7 and 8. Equal pairs tell the window manager that the size is fixed.
  const auto hints = x.property_words(id, XCB_ATOM_WM_NORMAL_HINTS);
  ASSERT_EQ(hints.size(), 18u);
  EXPECT_EQ(std::vector<uint32_t>(hints.begin() + 5, hints.begin() + 9),
            (std::vector<uint32_t>{1280, 720, 1280, 720}));  // minimum and maximum size

  const xcb_atom_t utf8 = x.atom("UTF8_STRING");
  // Reads both title properties afresh on each call, so it can follow every set_title(). An ASSERT
  // in here leaves the lambda only, and the test continues after it.
  auto check_title = [&](std::string_view title, xcb_atom_t wm_name_type) {
    const auto net = x.property(id, x.atom("_NET_WM_NAME"));
    ASSERT_TRUE(net);
    EXPECT_EQ(net->type, utf8);
    EXPECT_EQ(net->bytes, title);
    const auto legacy = x.property(id, XCB_ATOM_WM_NAME);
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->type, wm_name_type);
    EXPECT_EQ(legacy->bytes, title);
  };
  check_title("Zembrik Benchmark: rendered FPS", XCB_ATOM_STRING);
  window->set_title("Zembrik Benchmark: rendered FPS - RT Shadows (1440p)");
  check_title("Zembrik Benchmark: rendered FPS - RT Shadows (1440p)", XCB_ATOM_STRING);
  // The dash U+2013 has no place in Latin-1, the character set of STRING, so the legacy property
  // has to change its type to UTF8_STRING.
  window->set_title("Sc\xC3\xA8ne \xE2\x80\x93 4K");
  check_title("Sc\xC3\xA8ne \xE2\x80\x93 4K", utf8);

  window.reset();
  x.sync();
  EXPECT_TRUE(x.windows_of_class("ZembrikHolvaneScene").empty()) << "the window outlived its owner";
}

TEST_F(SceneWindowOnX, CloseRequestIsDropped) {
  auto window = SceneWindow::open("t", 64, 48);
  ASSERT_TRUE(window);
  XClient x;
  const xcb_window_t id = only_scene_window(x);
  // Listing WM_DELETE_WINDOW makes a window manager send a message on close. Without it, the
  // manager may cut the client's connection instead.
  const auto protocols = x.property_words(id, x.atom("WM_PROTOCOLS"));
  EXPECT_EQ(protocols, std::vector<uint32_t>{x.atom("WM_DELETE_WINDOW")});

  x.request_close(id);
  window->pump_messages();
  EXPECT_FALSE(window->closed());
  EXPECT_TRUE(x.exists(id));
}

TEST_F(SceneWindowOnX, DestroyedFromOutsideReadsAsClosed) {
  auto window = SceneWindow::open("t", 64, 48);
  ASSERT_TRUE(window);
  XClient x;
  const xcb_window_t id = only_scene_window(x);
  // The first pump sets the baseline: an untouched window is not closed, so the later change comes
  // from the destroy.
  window->pump_messages();
  EXPECT_FALSE(window->closed());
  x.destroy(id);
  window->pump_messages();
  EXPECT_TRUE(window->closed());
}

TEST(SceneWindowSmallScreen, PlacedAtTheCorner) {
  // This screen is smaller than the window on both axes, so both offsets become 0. The server is
  // declared first and is therefore destroyed after the window and the client.
  hv::testing::XvfbServer xvfb("1024x600x24");
  ASSERT_TRUE(xvfb.running());
  auto window = SceneWindow::open("t", 1280, 720);
  ASSERT_TRUE(window);
  XClient x;
  const auto windows = x.windows_of_class("ZembrikHolvaneScene");
  ASSERT_EQ(windows.size(), 1u);
  const auto g = x.geometry(windows.front());
  ASSERT_TRUE(g);
  EXPECT_EQ(g->x, 0);
  EXPECT_EQ(g->y, 0);
}

}  // namespace
}  // namespace hv::platform
