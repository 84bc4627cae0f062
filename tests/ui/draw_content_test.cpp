// The window's content drawn into a toolkit context of its own, without a
// window system: layout faults show in the toolkit's own window records.

#include "ui/draw_content.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/report_fixture.h"
#include "support/frames.h"
#include "ui/theme.h"

namespace hv {
namespace {

// A run that reports nothing until the test lets it stop: the window as it is
// while the seed request is still out.
struct SilentRun {
  std::mutex m;
  std::condition_variable cv;
  bool released = false;

  AppServices services() {
    AppServices s;
    s.run = [this](ProgressReporter&) -> std::expected<RunReport, RunStopped> {
      std::unique_lock lock(m);
      cv.wait(lock, [this] { return released; });
      return std::unexpected(RunStopped{"released"});
    };
    return s;
  }
  void release() {
    std::lock_guard lock(m);
    released = true;
    cv.notify_all();
  }
};

// 880 x 840 pixels at a scale of 1, the window's opening size.
class Toolkit {
 public:
  Toolkit() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(880, 840);
    io.DeltaTime = 1.0f / 60;
    apply_theme(1);
    fonts_ = std::make_unique<WindowFonts>(1.0f);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  ~Toolkit() {
    fonts_.reset();
    ImGui::DestroyContext();
  }
  Toolkit(const Toolkit&) = delete;
  Toolkit& operator=(const Toolkit&) = delete;

  void frame(BenchApp& app) {
    ImGui::NewFrame();
    app.begin_frame();
    draw_content(app, Painter{*fonts_, 1});
    ImGui::Render();
  }

 private:
  std::unique_ptr<WindowFonts> fonts_;
};

TEST(DrawContent, EmptyTaskLogLeavesTheWindowUnscrolled) {
  for (const bool key : {false, true}) {
    SCOPED_TRACE(key ? "with a key" : "without a key");
    Toolkit toolkit;
    SilentRun run;
    BenchApp::Setup setup;
    setup.facts = testing::sample_facts();
    setup.key_present = key;
    setup.system_temp_dir = "/tmp";
    setup.services = run.services();
    BenchApp app(std::move(setup));
    app.start_run();
    ASSERT_TRUE(app.state().running);
    ASSERT_TRUE(app.state().task_log.rows().empty());
    // The toolkit sizes a window's scroll range from the frame before.
    toolkit.frame(app);
    toolkit.frame(app);
    const ImGuiWindow* content = ImGui::FindWindowByName("##content");
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->ScrollMax.y, 0.0f);
    EXPECT_LT(content->ContentSize.y, 400.0f);
    run.release();
    ASSERT_TRUE(testing::workers_ended(app));
  }
}

}  // namespace
}  // namespace hv
