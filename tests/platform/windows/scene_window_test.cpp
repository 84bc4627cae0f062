// The Win32 scene window as the desktop sees it, and the rendered scenes
// presented in it from the suite's own thread (under Wine: on a private X
// server, through Wine's Vulkan).
#include "platform/scene_window.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "bench/fps/fps_test_config.h"
#include "bench/fps/scene_suite.h"
#include "core/diagnostics.h"

namespace hv::platform {
namespace {

HWND only_scene_window() { return FindWindowW(L"ZembrikHolvaneScene", nullptr); }

std::wstring title_of(HWND window) {
  std::wstring title(256, L'\0');
  title.resize(static_cast<size_t>(GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
  return title;
}

TEST(Win32SceneWindow, TitledTopmostCentredAndFixedInSize) {
  auto window = SceneWindow::open("Zembrik Benchmark: rendered FPS", 1280, 720);
  ASSERT_TRUE(window);
  const HWND hwnd = only_scene_window();
  ASSERT_TRUE(hwnd);
  EXPECT_EQ(title_of(hwnd), L"Zembrik Benchmark: rendered FPS");
  window->set_title("Zembrik Benchmark: rendered FPS - Pr\xc3\xbc" "fung (1440p)");
  EXPECT_EQ(title_of(hwnd), L"Zembrik Benchmark: rendered FPS - Pr\u00fcfung (1440p)");

  RECT client{};
  ASSERT_TRUE(GetClientRect(hwnd, &client));
  EXPECT_EQ(client.right - client.left, 1280);
  EXPECT_EQ(client.bottom - client.top, 720);
  RECT outer{};
  ASSERT_TRUE(GetWindowRect(hwnd, &outer));
  const WindowOrigin centred = centred_window_origin(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                                     outer.right - outer.left, outer.bottom - outer.top);
  EXPECT_EQ(outer.left, centred.x);
  EXPECT_EQ(outer.top, centred.y);
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  EXPECT_EQ(style & WS_THICKFRAME, 0) << "the user could resize it";
  EXPECT_NE(style & WS_VISIBLE, 0);
  EXPECT_NE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

  // A close request from the user is taken and dropped.
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  window->pump_messages();
  EXPECT_FALSE(window->closed());
  EXPECT_EQ(only_scene_window(), hwnd);

  // Gone by other means than its owner: it cannot be presented to.
  DestroyWindow(hwnd);
  EXPECT_TRUE(window->closed());
}

TEST(Win32SceneWindow, GoesAwayWithItsOwner) {
  {
    auto window = SceneWindow::open("first", 320, 200);
    ASSERT_TRUE(window);
    // A second window registers the class again, which must not stop it.
    auto second = SceneWindow::open("second", 320, 200);
    ASSERT_TRUE(second);
    EXPECT_TRUE(FindWindowW(L"ZembrikHolvaneScene", L"second"));
  }
  EXPECT_FALSE(only_scene_window());
}

// What `--present-fps` does on Windows: every scene rendered from a worker
// thread and shown in a window per resolution, none failing to present.
TEST(Win32Presentation, EveryResolutionPresentsOnScreen) {
  std::vector<std::string> lines;
  std::optional<FpsResult> fps;
  {
    ScopedDiagnosticSink sink([&](std::string_view line) { lines.emplace_back(line); });
    std::thread worker([&] {
      ProgressReporter reporter([](const ProgressEvent&) {});
      fps = measure_rendered_fps(reporter, true, hv::testing::small_fps_config(), "/");
    });
    worker.join();
  }
  ASSERT_TRUE(fps);
  EXPECT_EQ(fps->scenes.size(), 18u);
  EXPECT_TRUE(fps->unavailable_scenes.empty());
  EXPECT_TRUE(fps->sustained);
  int opened = 0;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("presentation stopped"), std::string::npos) << line;
    EXPECT_EQ(line.find("stay off screen"), std::string::npos) << line;
    opened += std::regex_match(
        line, std::regex(R"(FPS scenes present on screen \((IMMEDIATE|MAILBOX|FIFO) present mode, 1280x720 window\))"));
  }
  EXPECT_EQ(opened, 3);  // a window per resolution
  EXPECT_FALSE(only_scene_window()) << "a scene window outlived its resolution";
}

}  // namespace
}  // namespace hv::platform
