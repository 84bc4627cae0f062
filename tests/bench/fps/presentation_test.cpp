// On-screen presentation under a private X server.

#include <gtest/gtest.h>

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
#include "xvfb_server.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace hv {
namespace {

using hv::testing::to_unorm8;
using hv::testing::V3;

class FpsPresentation : public hv::testing::ValidatedGpuTest {
 protected:
  void SetUp() override {
    ValidatedGpuTest::SetUp();
    ASSERT_TRUE(xvfb_.running()) << "Xvfb could not be started";
  }
  hv::testing::XvfbServer xvfb_;
};

// The window's pixels as the screen shows them, read over a connection of
// our own.
class WindowPixels {
 public:
  explicit WindowPixels(GLFWwindow* window) {
    glfwPollEvents();
    int x = 0, y = 0;
    glfwGetWindowPos(window, &x, &y);
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    image_ = XGetImage(display_, DefaultRootWindow(display_), x, y, kPresentWindowWidth, kPresentWindowHeight,
                       AllPlanes, ZPixmap);
  }
  ~WindowPixels() {
    if (image_) XDestroyImage(image_);
    if (display_) XCloseDisplay(display_);
  }
  WindowPixels(const WindowPixels&) = delete;
  WindowPixels& operator=(const WindowPixels&) = delete;

  bool valid() const { return image_ != nullptr; }
  std::array<int, 3> rgb(int x, int y) const {
    const unsigned long p = XGetPixel(image_, x, y);
    return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
  }

 private:
  Display* display_ = nullptr;
  XImage* image_ = nullptr;
};

TEST_F(FpsPresentation, PresentedFramesShowTheScene) {
  const FpsConfig config = hv::testing::small_fps_config();  // only the layers of Overdraw are drawn
  auto ctx = open_scene_context({"test", kPresentWindowWidth, kPresentWindowHeight}, true, config);
  ASSERT_TRUE(ctx);
  ctx->presenter = open_presenter(*ctx);
  ASSERT_TRUE(ctx->presenter);
  EXPECT_TRUE(std::regex_match(
      presenter_status_line(ctx->presenter),
      std::regex(R"(FPS scenes present on screen \((IMMEDIATE|MAILBOX|FIFO) present mode, 1280x720 window\))")))
      << presenter_status_line(ctx->presenter);

  std::vector<std::string> lines;
  ScopedDiagnosticSink sink([&](std::string_view line) { lines.emplace_back(line); });
  auto pipeline = create_scene_pipeline(*ctx, RasterScene::Overdraw);
  ASSERT_TRUE(pipeline);
  const SceneDraw draw = scene_draw(*ctx, RasterScene::Overdraw, pipeline->get());
  const uint32_t counter = 10;
  write_scene_uniform(*ctx, draw.view_proj, animation_time(counter));
  ASSERT_TRUE(render_frame(*ctx, draw));
  ASSERT_TRUE(ctx->presenter) << "the frame fell back to off screen";
  EXPECT_TRUE(lines.empty());

  // The window system shows a presented image a little later.
  std::optional<WindowPixels> shown;
  for (int attempt = 0; attempt < 100; ++attempt) {
    shown.emplace(ctx->presenter->window.get());
    ASSERT_TRUE(shown->valid());
    if (shown->rgb(640, 360) != std::array<int, 3>{0, 0, 0}) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const WindowPixels& window = *shown;
  for (int y : {40, 300, 650}) {
    for (int x : {60, 640, 1200}) {
      const V3 ref = hv::testing::overdraw_pixel(x + 0.5, y + 0.5, kPresentWindowWidth, kPresentWindowHeight,
                                                 animation_time(counter));
      const auto got = window.rgb(x, y);
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(got[k], to_unorm8(ref[k]), 5) << "window pixel " << x << "," << y << " channel " << k;
      }
    }
  }
}

std::vector<std::string> run_section(const FpsConfig& config, std::optional<FpsResult>& fps) {
  std::vector<std::string> lines;
  ScopedDiagnosticSink sink([&](std::string_view line) { lines.emplace_back(line); });
  ProgressReporter reporter([](const ProgressEvent&) {});
  fps = measure_rendered_fps(reporter, true, config, "/");
  return lines;
}

TEST_F(FpsPresentation, SectionTimesEveryScenePresented) {
  std::optional<FpsResult> fps;
  const auto lines = run_section(hv::testing::small_fps_config(), fps);
  ASSERT_TRUE(fps);
  EXPECT_EQ(fps->scenes.size(), 18u);
  EXPECT_TRUE(fps->unavailable_scenes.empty());
  EXPECT_TRUE(fps->sustained);
  int opened = 0;
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("presentation stopped"), std::string::npos) << line;
    opened += std::regex_match(
        line, std::regex(R"(FPS scenes present on screen \((IMMEDIATE|MAILBOX|FIFO) present mode, 1280x720 window\))"));
  }
  EXPECT_EQ(opened, 3);  // a window per resolution
}

TEST_F(FpsPresentation, FailedPresentationGoesOffScreen) {
  const FpsConfig config = hv::testing::small_fps_config();
  auto ctx = open_scene_context(config.resolutions[0], true, config);
  ASSERT_TRUE(ctx);
  ctx->presenter = open_presenter(*ctx);
  ASSERT_TRUE(ctx->presenter);
  auto pipeline = create_scene_pipeline(*ctx, RasterScene::Instancing);
  ASSERT_TRUE(pipeline);
  const SceneDraw draw = scene_draw(*ctx, RasterScene::Instancing, pipeline->get());
  std::vector<std::string> lines;
  ScopedDiagnosticSink sink([&](std::string_view line) { lines.emplace_back(line); });
  ASSERT_TRUE(render_frame(*ctx, draw));
  // The window changes size under the swapchain, which is never recreated.
  glfwSetWindowSize(ctx->presenter->window.get(), 300, 200);
  for (int i = 0; i < 20 && ctx->presenter; ++i) {
    glfwPollEvents();
    EXPECT_TRUE(render_frame(*ctx, draw)) << "frame " << i;
  }
  EXPECT_FALSE(ctx->presenter);
  EXPECT_EQ(lines, std::vector<std::string>{"FPS presentation stopped; the remaining frames render off screen"});
  EXPECT_TRUE(render_frame(*ctx, draw));
}

}  // namespace
}  // namespace hv
