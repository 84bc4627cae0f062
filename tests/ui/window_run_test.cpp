// A window's run through the session layer: the real suite, shrunk, on the
// run thread, with the upload and the run page after it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core/product.h"
#include "session/derived.h"
#include "session/session.h"
#include "suite/run_suite.h"
#include "support/loopback_server.h"
#include "support/recording_opener.h"
#include "support/scoped_env.h"
#include "support/small_suite_config.h"
#include "support/window_session.h"
#include "support/xvfb_server.h"
#include "ui/bench_app.h"
#include "ui/main_window.h"
#include "ui/texts.h"

namespace hv {
namespace {

using testing::LoopbackServer;

// Tests that put this into their UploadSettings get a keyed run: the upload is part of the plan, a
// seed is requested first and the result is sent at the end. Tests with default settings have no
// upload.
constexpr const char* kKey = "c0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffee";

TEST(WindowRun, KeyedRunUploadsByItselfAndOpensItsPage) {
  LoopbackServer server({{200, R"({"seedId":"srv-7","seed":"00ff"})"},
                         {201, R"({"id":"run-7","url":"https://elsewhere.example/not-this"})"}});
  testing::RecordingOpener opener;
  testing::ScopedEnv path("PATH", opener.dir().string());
  UploadSettings upload;
  upload.key = kKey;
  upload.seed_url = server.url("/api/v1/benchmarks/seed");
  upload.upload_url = server.url("/api/v1/benchmarks");

  BenchApp app(testing::window_setup(upload, testing::small_suite_config()));
  EXPECT_EQ(app.state().upload, UploadState::ready());
  app.start_run();
  EXPECT_EQ(app.state().plan.size(), 25u);
  ASSERT_TRUE(testing::frames_until(app, testing::run_and_upload_ended));

  const AppState& s = app.state();
  ASSERT_TRUE(s.report);
  EXPECT_EQ(s.report->seed.id, "srv-7");
  EXPECT_EQ(s.upload, UploadState::uploaded("run-7"));
  EXPECT_EQ(progress_header(s.task_log, s.plan.size(), s.running),
            (ProgressHeader{"25 of 25 tasks complete", "finished", Role::Good}));
  const std::string page = "https://" + std::string(results_host()) + "/runs/run-7";
  EXPECT_EQ(s.last_run_page, page);
  EXPECT_EQ(opener.wait_for_arguments(), page + "\n");
  app.begin_frame();
  EXPECT_EQ(app.state().page_open_error, std::nullopt);
  EXPECT_EQ(upload_status_line(s.upload, s.last_run_page, s.page_open_error),
            (StatusLine{"Uploaded as run-7. View results reopens its run page.", Role::Good}));
  // "View results" opens the same page again.
  std::filesystem::remove(opener.record());
  app.view_results();
  EXPECT_EQ(opener.wait_for_arguments(), page + "\n");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].body.find(R"("seedId":"srv-7")"), std::string::npos);
  EXPECT_NE(requests[1].body.find(R"("chip":")" + s.facts.chip + "\""), std::string::npos);
}

TEST(WindowRun, FailedSeedRequestIsSilentAndTheRunGoesOn) {
  testing::RefusingPort refusing;
  UploadSettings upload;
  upload.key = kKey;
  upload.seed_url = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/seed";
  upload.upload_url = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/upload";
  BenchApp app(testing::window_setup(upload, testing::small_suite_config()));
  app.start_run();
  // Seed and upload go to the same refusing port. The failed upload comes after the run, so once
  // it shows, the report is there to be checked.
  ASSERT_TRUE(testing::frames_until(app, [](const AppState& s) { return s.upload.kind == UploadState::Kind::Failed; }));
  ASSERT_TRUE(app.state().report);
  // The prefix marks a seed made locally, which shows that the run fell back on its own seed
  // instead of stopping.
  EXPECT_TRUE(app.state().report->seed.id.starts_with("qs_"));
  // The newest row stands at the front, here the upload, which was the last task to close.
  EXPECT_TRUE(app.state().task_log.rows().front().detail.starts_with("failed: "));
  EXPECT_EQ(app.state().last_run_page, std::nullopt);
}

// The real suite stops in the RAM task on a buffer no heap can supply; the
// window says so, closes the open task and runs the next suite to its end.
TEST(WindowRun, ExhaustedHeapStopsTheRunAndTheNextRunCompletes) {
  SuiteConfig exhausting = testing::small_suite_config();
  // 2 to the power of 62, which is the 4611686018427387904 expected in the message below.
  exhausting.ram.bytes = uint64_t(1) << 62;
  bool first = true;
  BenchApp::Setup setup = testing::window_setup(UploadSettings{}, exhausting);
  // The flag is captured by reference and read on the run thread, so it has to outlive the app; it
  // is declared before it.
  setup.services.run = [&first, exhausting](ProgressReporter& reporter) {
    // The exchange yields true once, so the first call gets the impossible buffer and later calls
    // the small suite.
    const SuiteConfig config = std::exchange(first, false) ? exhausting : testing::small_suite_config();
    return run_session(local_seed(), reporter, Presentation::OffScreen, config);
  };
  BenchApp app(std::move(setup));
  app.start_run();
  ASSERT_TRUE(testing::frames_until(app, [](const AppState& s) { return !s.running; }));
  const AppState& s = app.state();
  EXPECT_FALSE(s.report);
  ASSERT_TRUE(s.run_stopped);
  EXPECT_EQ(run_stopped_line(*s.run_stopped).text, "The run stopped: allocation of 4611686018427387904 bytes failed");
  EXPECT_EQ(progress_header(s.task_log, s.plan.size(), s.running).state_word, "stopped early");
  // The front row is the newest, so finding the RAM task there shows that nothing was started
  // after it.
  EXPECT_EQ(s.task_log.rows().front().task, TaskId::Ram);
  EXPECT_EQ(s.task_log.rows().front().detail, "not completed");
  // A stopped run must not leave the button disabled, as the second half of the test starts
  // another run.
  EXPECT_TRUE(start_button(s.running, s.upload).enabled);

  app.start_run();
  ASSERT_TRUE(testing::frames_until(app, [](const AppState& s) { return !s.running; }));
  EXPECT_TRUE(app.state().report);
  // Starting again has to clear the old reason, or the window would show it beside a complete
  // report.
  EXPECT_EQ(app.state().run_stopped, std::nullopt);
  EXPECT_EQ(progress_header(app.state().task_log, app.state().plan.size(), false).state_word, "finished");
  ASSERT_TRUE(testing::workers_ended(app));
}

// The scenes are shown in the scene window of the run thread while the main
// window keeps drawing on this one: the main window must outlive the run.
TEST(WindowRun, ScenesPresentBesideTheMainWindow) {
  // The display has to be up before the window opens and stay up until it is gone; being declared
  // first, it is destroyed last.
  testing::XvfbServer x;
  ASSERT_TRUE(x.running());
  auto window = MainWindow::open();
  ASSERT_TRUE(window) << window.error();
  BenchApp app(testing::window_setup(UploadSettings{}, testing::small_suite_config()));
  app.start_run();
  // Frames drawn while a scene task was open in the log: the main window
  // kept drawing while the run thread presented its scenes.
  int frames_during_scenes = 0;
  bool timed_out = false;
  const auto deadline = std::chrono::steady_clock::now() + testing::kFrameDeadline;
  (*window)->run(app, [&] {
    const auto& rows = app.state().task_log.rows();
    // The yes or no is added as 1 or 0, so a frame counts once at most. The range runs from
    // FpsInstancing to FpsSustained with both ends included.
    frames_during_scenes += std::any_of(rows.begin(), rows.end(), [](const TaskRow& r) {
      return !r.done && task_index(r.task) >= task_index(TaskId::FpsInstancing) &&
             task_index(r.task) <= task_index(TaskId::FpsSustained);
    });
    // Kept in a variable and asserted after the loop, because an ASSERT inside the lambda would
    // leave only the lambda and not the test. Without the deadline a stuck run would keep the
    // window open forever.
    timed_out = std::chrono::steady_clock::now() >= deadline;
    if (!app.active() || timed_out) (*window)->close();
  });
  ASSERT_FALSE(timed_out);
  ASSERT_TRUE(app.state().report);
  ASSERT_TRUE(app.state().report->fps);
  EXPECT_FALSE(app.state().report->fps->scenes.empty());
  EXPECT_GT(frames_during_scenes, 0);
  EXPECT_EQ(progress_header(app.state().task_log, 24, false).counter, "24 of 24 tasks complete");
  ASSERT_TRUE(testing::workers_ended(app));
}

// The front end's sink fails in the middle of a run (its channel gone): the
// window's line gives the reason once, worded by the session layer.
TEST(WindowRun, ThrowingSinkStopsTheRunWithItsReasonOnce) {
  BenchApp::Setup setup = testing::window_setup(UploadSettings{}, testing::small_suite_config());
  setup.services.run = [](ProgressReporter& reporter) {
    // Wraps the app's reporter so that the exception rises inside run_session, at the point where
    // an event is delivered.
    ProgressReporter throwing([&reporter](const ProgressEvent& e) {
      // Passed on before the throw, so the app has already been told that the RAM task started
      // when the run breaks off.
      reporter.emit(e);
      if (e.kind == ProgressEvent::Kind::Started && e.task == TaskId::Ram) throw std::runtime_error("channel closed");
    });
    return run_session(local_seed(), throwing, Presentation::OffScreen, testing::small_suite_config());
  };
  BenchApp app(std::move(setup));
  app.start_run();
  ASSERT_TRUE(testing::frames_until(app, [](const AppState& s) { return !s.running; }));
  ASSERT_TRUE(app.state().run_stopped);
  // Compares the whole line, so a reason that already carried the "The run stopped" prefix would
  // fail here.
  EXPECT_EQ(run_stopped_line(*app.state().run_stopped).text, "The run stopped: channel closed");
  ASSERT_TRUE(testing::workers_ended(app));
}

// Stop pressed during the disk tests: the run ends at the next boundary with
// the sections it measured, its scratch files gone and nothing uploaded; the
// next run completes and uploads.
TEST(WindowRun, StopDuringTheDiskTestsKeepsWhatWasMeasured) {
  LoopbackServer server({{200, R"({"seedId":"srv-1","seed":"00ff"})"},
                         {200, R"({"seedId":"srv-2","seed":"00ff"})"},
                         {201, R"({"id":"run-2"})"}});
  testing::RecordingOpener opener;
  testing::ScopedEnv path("PATH", opener.dir().string());
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("hv-window-stop-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  testing::ScopedEnv scratch_env("HV_SCRATCH_DIR", scratch.string());
  UploadSettings upload;
  upload.key = kKey;
  upload.seed_url = server.url("/api/v1/benchmarks/seed");
  upload.upload_url = server.url("/api/v1/benchmarks");

  // The run waits at the start of the random disk test until Stop was pressed,
  // so that the press lands there however fast the machine is.
  auto pressed = std::make_shared<std::atomic<bool>>(false);
  BenchApp::Setup setup = testing::window_setup(upload, testing::small_suite_config());
  setup.services.run = [upload, pressed, first = std::make_shared<bool>(true)](ProgressReporter& reporter) {
    const SeedChoice seed = choose_seed(SeedSource::ServerWhenKeyed, upload);
    const bool hold = std::exchange(*first, false);
    ProgressReporter held(
        [&reporter, pressed, hold](const ProgressEvent& e) {
          reporter.emit(e);
          if (!hold || e.kind != ProgressEvent::Kind::Started || e.task != TaskId::DiskRandom) return;
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          while (!*pressed && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        },
        reporter.stop_flag());
    return run_session(seed.seed, held, Presentation::OffScreen, testing::small_suite_config());
  };
  BenchApp app(std::move(setup));
  app.start_run();
  auto disk_random_running = [](const AppState& s) {
    for (const TaskRow& r : s.task_log.rows()) {
      if (r.task == TaskId::DiskRandom && !r.done) return true;
    }
    return false;
  };
  ASSERT_TRUE(testing::frames_until(app, disk_random_running));
  EXPECT_EQ(start_button(app.state().running, app.state().upload, app.state().stop_asked),
            (ButtonFace{"Stop", true}));
  app.begin_frame({.escape = true});  // Esc asks as the button does
  EXPECT_EQ(start_button(app.state().running, app.state().upload, app.state().stop_asked),
            (ButtonFace{"Stopping...", false}));
  *pressed = true;
  ASSERT_TRUE(testing::frames_until(app, [](const AppState& s) { return !s.running; }));

  const AppState& s = app.state();
  ASSERT_TRUE(s.report);
  EXPECT_TRUE(s.report->stopped);
  EXPECT_GT(s.report->cpu.single_rate, 0.0);
  // The disk section keeps its burst figures; the random test reads stopped.
  ASSERT_TRUE(s.report->disk);
  EXPECT_GT(s.report->disk->write.sustained, 0.0);
  EXPECT_EQ(s.report->disk->read_q1_iops, 0.0);
  EXPECT_EQ(s.report->measured.names(), "cpu, memory");
  EXPECT_EQ(section_state(*s.report, Section::Disk), SectionState::Partial);
  EXPECT_EQ(s.upload, UploadState::ready());
  EXPECT_EQ(progress_header(s.task_log, s.plan.size(), s.running).state_word, "stopped");
  // The burst keeps its figure; the random test stops before the first of
  // its five tests, where the press landed.
  for (const TaskRow& r : s.task_log.rows()) {
    if (r.task == TaskId::DiskBurst) {
      EXPECT_NE(r.detail, "stopped");
    }
    if (r.task == TaskId::DiskRandom || r.task == TaskId::DiskSustained || r.task == TaskId::Llm) {
      EXPECT_EQ(r.detail, "stopped") << task_label(r.task);
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch));
  EXPECT_EQ(server.requests().size(), 1u);  // the seed only

  app.start_run();
  ASSERT_TRUE(testing::frames_until(app, testing::run_and_upload_ended));
  ASSERT_TRUE(app.state().report);
  EXPECT_FALSE(app.state().report->stopped);
  EXPECT_EQ(app.state().upload, UploadState::uploaded("run-2"));
  EXPECT_TRUE(std::filesystem::is_empty(scratch));
  opener.wait_for_arguments();
  ASSERT_TRUE(testing::workers_ended(app));
  std::filesystem::remove_all(scratch);
}

}  // namespace
}  // namespace hv
