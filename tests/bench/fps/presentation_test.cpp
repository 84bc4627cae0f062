// On-screen presentation under a private X server.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "bench/fps/fps_test_config.h"
#include "bench/fps/frame_timing.h"
#include "bench/fps/present_rules.h"
#include "bench/fps/presenter.h"
#include "bench/fps/raster_scenes.h"
#include "bench/fps/scene_context.h"
#include "bench/fps/scene_suite.h"
#include "core/diagnostics.h"
#include "scene_reference.h"
#include "support/vulkan_validation.h"
#include "support/x_client.h"
#include "support/xvfb_server.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace hv {
namespace {

using hv::testing::to_unorm8;
using hv::testing::V3;

// The server is a member, so each test gets its own, started before SetUp() runs. A failed
// assertion in SetUp() makes the framework skip the test body.
class FpsPresentation : public hv::testing::ValidatedGpuTest {
 protected:
  void SetUp() override {
    ValidatedGpuTest::SetUp();
    ASSERT_TRUE(xvfb_.running()) << "Xvfb could not be started";
  }
  hv::testing::XvfbServer xvfb_;
};

// The scene window's pixels as the screen shows them.
std::optional<std::vector<std::array<uint8_t, 3>>> shown_pixels(hv::testing::XClient& x) {
  // No window and several windows both count as failure, so a second scene window can't be
  // mistaken for the right one.
  const auto windows = x.windows_of_class("ZembrikHolvaneScene");
  if (windows.size() != 1) return std::nullopt;
  const auto g = x.geometry(windows.front());
  if (!g) return std::nullopt;
  return x.screen_pixels(g->x, g->y, g->width, g->height);
}

TEST_F(FpsPresentation, PresentedFramesShowTheScene) {
  const FpsConfig config = hv::testing::small_fps_config();  // only the layers of Overdraw are drawn
  // The scene is rendered at the window's own size, so the reference can be evaluated directly at
  // window coordinates.
  auto ctx = open_scene_context({"test", kPresentWindowWidth, kPresentWindowHeight}, true, config);
  ASSERT_TRUE(ctx);
  std::optional<Presenter> presenter = open_presenter(*ctx);
  ASSERT_TRUE(presenter);
  EXPECT_TRUE(std::regex_match(
      presenter_status_line(presenter),
      std::regex(R"(FPS scenes present on screen \((IMMEDIATE|MAILBOX|FIFO) present mode, 1280x720 window\))")))
      << presenter_status_line(presenter);

  std::vector<std::string> lines;
  // Installed after the presenter is open, so the list holds only what rendering reports. The list
  // is declared first because the sink writes to it until it is destroyed.
  ScopedDiagnosticSink sink([&](std::string_view line) { lines.emplace_back(line); });
  auto pipeline = create_scene_pipeline(*ctx, RasterScene::Overdraw);
  ASSERT_TRUE(pipeline);
  const SceneDraw draw = scene_draw(*ctx, RasterScene::Overdraw, pipeline->get());
  const uint32_t counter = 10;
  write_scene_uniform(*ctx, draw.view_proj, animation_time(counter));
  // A true result alone does not prove that the frame reached the window: render_frame() may empty
  // the presenter and carry on off screen, hence the second check.
  ASSERT_TRUE(render_frame(*ctx, presenter, draw));
  ASSERT_TRUE(presenter) << "the frame fell back to off screen";
  EXPECT_TRUE(lines.empty());

  // The window system shows a presented image a little later.
  hv::testing::XClient client;
  ASSERT_TRUE(client.connected());
  std::optional<std::vector<std::array<uint8_t, 3>>> shown;
  // Row 360, column 640 of the 1280x720 window, counted row by row: index 461,440.
  const size_t centre = 360 * kPresentWindowWidth + 640;
  // Polls for up to 100 x 50 ms, about 5 seconds. A black centre counts as not shown yet; if it
  // stays black, the comparison below reports it.
  for (int attempt = 0; attempt < 100; ++attempt) {
    shown = shown_pixels(client);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->size(), size_t{kPresentWindowWidth} * kPresentWindowHeight);
    if ((*shown)[centre] != std::array<uint8_t, 3>{0, 0, 0}) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Nine probes spread over the window. The reference is taken at pixel centres, hence the 0.5,
  // and the slack of 5 leaves room for 8-bit rounding in the many blended layers.
  for (int y : {40, 300, 650}) {
    for (int x : {60, 640, 1200}) {
      const V3 ref = hv::testing::overdraw_pixel(x + 0.5, y + 0.5, kPresentWindowWidth, kPresentWindowHeight,
                                                 animation_time(counter));
      const auto got = (*shown)[y * kPresentWindowWidth + x];
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(got[k], to_unorm8(ref[k]), 5) << "window pixel " << x << "," << y << " channel " << k;
      }
    }
  }
}

// The program's main window lives on the main thread, the only one its
// toolkit allows; a window run presents the scenes from the suite's worker
// thread at the same time.
class MainWindow {
 public:
  // On either early return window_ stays null, which open() reports, so a test must check open()
  // before using the other methods.
  MainWindow() {
    if (glfwInit() != GLFW_TRUE) return;
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    window_ = glfwCreateWindow(320, 240, "main", nullptr, nullptr);
    if (!window_) return;
    // A GLFW callback is a plain function pointer and can't capture, so the lambda finds the
    // counter through the window's user pointer. That address must stay valid, which is why the
    // class can't be copied or moved.
    glfwSetWindowUserPointer(window_, &answers_);
    glfwSetWindowSizeCallback(window_, [](GLFWwindow* w, int, int) {
      ++*static_cast<int*>(glfwGetWindowUserPointer(w));
    });
  }
  // glfwTerminate() may be called even if glfwInit() failed. The window goes first, while the
  // library is still up.
  ~MainWindow() {
    if (window_) glfwDestroyWindow(window_);
    glfwTerminate();
  }
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  bool open() const { return window_ != nullptr && !glfwWindowShouldClose(window_); }
  // Asks the window system for a new size; the answer comes back as an event.
  void ask(int width) { glfwSetWindowSize(window_, width, 240); }
  // Waits 20 ms at most, so a loop around it keeps checking its own condition even when no event
  // arrives.
  void handle_events() { glfwWaitEventsTimeout(0.02); }
  int answers() const { return answers_; }
  int width() const {
    int w = 0, h = 0;
    glfwGetWindowSize(window_, &w, &h);
    return w;
  }

 private:
  GLFWwindow* window_ = nullptr;
  int answers_ = 0;
};

TEST_F(FpsPresentation, WorkerThreadPresentsBesideTheMainWindow) {
  MainWindow main_window;
  ASSERT_TRUE(main_window.open());

  std::vector<std::string> lines;
  std::optional<FpsResult> fps;
  // The main thread polls this flag while the worker runs, so it has to be atomic. fps is read
  // only after join(), which makes the worker's write visible.
  std::atomic<bool> done = false;
  ScopedDiagnosticSink sink([&](std::string_view line) { lines.emplace_back(line); });
  std::thread worker([&] {
    ProgressReporter reporter([](const ProgressEvent&) {});
    fps = measure_rendered_fps(reporter, true, hv::testing::small_fps_config(), "/");
    done = true;
  });
  int asked = 0;
  while (!done) {
    // Alternates between 321 and 320, so each request differs from the one before; asking for the
    // current size need not produce a resize event.
    main_window.ask(320 + ++asked % 2);
    main_window.handle_events();
  }
  worker.join();
  EXPECT_GT(main_window.answers(), 0) << "the main window stopped answering while the scenes ran";

  // After every resolution's scene window has come and gone, the main window
  // is still there and still answers.
  const int before = main_window.answers();
  // 400 is neither of the widths used above, so the window can't already have it. The loop below
  // allows 250 waits of 20 ms, about 5 seconds.
  main_window.ask(400);
  for (int i = 0; i < 250 && main_window.answers() == before; ++i) main_window.handle_events();
  EXPECT_GT(main_window.answers(), before);
  EXPECT_EQ(main_window.width(), 400);
  EXPECT_TRUE(main_window.open());

  ASSERT_TRUE(fps);
  EXPECT_EQ(fps->scenes.size(), 18u);
  EXPECT_TRUE(fps->unavailable_scenes.empty());
  EXPECT_TRUE(fps->sustained);
  int opened = 0;
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("presentation stopped"), std::string::npos) << line;
    // The whole line has to match, and each match adds one, so other diagnostics don't disturb the
    // count.
    opened += std::regex_match(
        line, std::regex(R"(FPS scenes present on screen \((IMMEDIATE|MAILBOX|FIFO) present mode, 1280x720 window\))"));
  }
  EXPECT_EQ(opened, 3);  // a window per resolution
  hv::testing::XClient x;
  EXPECT_TRUE(x.windows_of_class("ZembrikHolvaneScene").empty()) << "a scene window outlived its resolution";
}

// Forces a presentation failure and checks that it costs only the window: frames go on succeeding,
// the presenter is emptied and the user is told once.
TEST_F(FpsPresentation, FailedPresentationGoesOffScreen) {
  const FpsConfig config = hv::testing::small_fps_config();
  auto ctx = open_scene_context(config.resolutions[0], true, config);
  ASSERT_TRUE(ctx);
  std::optional<Presenter> presenter = open_presenter(*ctx);
  ASSERT_TRUE(presenter);
  auto pipeline = create_scene_pipeline(*ctx, RasterScene::Instancing);
  ASSERT_TRUE(pipeline);
  const SceneDraw draw = scene_draw(*ctx, RasterScene::Instancing, pipeline->get());
  std::vector<std::string> lines;
  ScopedDiagnosticSink sink([&](std::string_view line) { lines.emplace_back(line); });
  ASSERT_TRUE(render_frame(*ctx, presenter, draw));
  // The window changes size under the swapchain, which is never recreated.
  hv::testing::XClient client;
  const auto windows = client.windows_of_class("ZembrikHolvaneScene");
  ASSERT_EQ(windows.size(), 1u);
  // The X server handles the request on its own schedule, so the failure may show only some frames
  // later; the loop allows 20.
  client.resize(windows.front(), 300, 200);
  for (int i = 0; i < 20 && presenter; ++i) {
    // The frame on which presentation fails must return true as well, since the scene itself was
    // still rendered.
    EXPECT_TRUE(render_frame(*ctx, presenter, draw)) << "frame " << i;
  }
  EXPECT_FALSE(presenter);
  // Comparing the whole list also proves that the message isn't repeated for each later frame.
  EXPECT_EQ(lines, std::vector<std::string>{"FPS presentation stopped; the remaining frames render off screen"});
  EXPECT_TRUE(render_frame(*ctx, presenter, draw));
}

}  // namespace
}  // namespace hv
