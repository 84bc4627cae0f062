#include "ui/bench_app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/report_fixture.h"
#include "core/diagnostics.h"
#include "core/product.h"
#include "facts/report_texts.h"
#include "support/frames.h"
#include "ui/texts.h"

namespace hv {
namespace {

// A gate a fake worker waits at until the test opens it.
class Gate {
 public:
  // The flag is never cleared, so a gate opened before the worker arrives lets it straight
  // through.
  void open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(m_);
    // The predicate covers both a gate that is already open and a spurious wakeup.
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Fake workers: each run reports two tasks, starts a third and waits at its
// gate; then returns the report or stops. Uploads answer from a queue of replies.
struct Fakes {
  std::mutex m;
  // Counts the runs started and is also the index of the next entry in run_gates and run_results,
  // which queue_run grows in step.
  int runs = 0;
  std::vector<std::shared_ptr<Gate>> run_gates;
  std::vector<std::expected<RunReport, RunStopped>> run_results;
  std::shared_ptr<Gate> upload_gate = std::make_shared<Gate>();
  std::vector<std::expected<Receipt, std::string>> upload_replies;
  std::vector<UploadPayload> uploaded;
  std::vector<std::string> opened;
  int refuse_with = 0;  // the desktop's failure code for the next openings; 0 opens

  // Uploads pass at once by default; a test that wants to hold one puts a closed gate in place
  // before it builds the app.
  Fakes() { upload_gate->open(); }

  // What the workers recorded, read under their lock.
  int run_count() {
    std::lock_guard lock(m);
    return runs;
  }
  std::vector<UploadPayload> uploads() {
    std::lock_guard lock(m);
    return uploaded;
  }

  // The callbacks capture this, so tests declare Fakes before the app, which is then destroyed
  // first.
  AppServices services() {
    AppServices s;
    s.run = [this](ProgressReporter& reporter) -> std::expected<RunReport, RunStopped> {
      std::shared_ptr<Gate> gate;
      std::expected<RunReport, RunStopped> result = std::unexpected(RunStopped{"no result"});
      {
        std::lock_guard lock(m);
        // The gate and result are copied under the lock, which is released before the wait;
        // otherwise run_count() and queue_run() would block for as long as the gate is closed.
        // at() throws if a run starts that no test queued.
        gate = run_gates.at(runs);
        result = run_results.at(runs);
        ++runs;
      }
      reporter.start(TaskId::Preflight);
      reporter.finish(TaskId::Preflight, "2% busy, 812 GB free disk");
      reporter.start(TaskId::CpuSingle);
      reporter.finish(TaskId::CpuSingle, "51.2 Mwork/s");
      reporter.start(TaskId::CpuAll);
      gate->wait();
      // A stopped run returns with CpuAll started but not finished, which leaves the app an open
      // row to close.
      if (result) reporter.finish(TaskId::CpuAll, "1024 Mwork/s on 32 threads, 20.00x");
      return result;
    };
    s.upload = [this](const UploadPayload& payload) -> std::expected<Receipt, std::string> {
      // Waits before taking the lock, so the test can still call uploads() while the upload is
      // held.
      upload_gate->wait();
      std::lock_guard lock(m);
      uploaded.push_back(payload);
      // Replies are used in the order queued. A reply must be there for each upload, since front()
      // needs a non-empty vector.
      auto reply = upload_replies.front();
      upload_replies.erase(upload_replies.begin());
      return reply;
    };
    s.open_page = [this](const std::string& address, platform::DesktopFailure on_failure) {
      int code = 0;
      {
        std::lock_guard lock(m);
        opened.push_back(address);
        code = refuse_with;
      }
      // Reports the failure within the call itself, after the lock is released, so the app's
      // callback does not run under the fakes' mutex.
      if (code != 0) on_failure(code);
    };
    return s;
  }

  // The next run waits at the returned gate and then ends with `result`.
  std::shared_ptr<Gate> queue_run(std::expected<RunReport, RunStopped> result) {
    std::lock_guard lock(m);
    run_gates.push_back(std::make_shared<Gate>());
    run_results.push_back(std::move(result));
    // A shared pointer, so the gate stays valid when a later queue_run makes the vector
    // reallocate.
    return run_gates.back();
  }
};

BenchApp make_app(Fakes& fakes, bool key) {
  BenchApp::Setup setup;
  setup.facts = testing::sample_facts();
  setup.key_present = key;
  setup.system_temp_dir = "/tmp";
  setup.services = fakes.services();
  return BenchApp(std::move(setup));
}

// The fakes answer at once: a wait longer than this is a fault.
constexpr std::chrono::seconds kFakeDeadline(20);

template <typename Pred>
bool frames_until(BenchApp& app, Pred done) {
  return testing::frames_until(app, done, kFakeDeadline);
}

// ASSERT_TRUE returns only from this helper; the calling test records the failure and carries on.
void wait_for_workers(const BenchApp& app) { ASSERT_TRUE(testing::workers_ended(app, kFakeDeadline)); }

size_t log_rows_with(const AppState& s, TaskId task) {
  size_t n = 0;
  for (const TaskRow& r : s.task_log.rows()) n += r.task == task;
  return n;
}

std::string page(const std::string& id) { return "https://" + std::string(results_host()) + "/runs/" + id; }

TEST(BenchApp, StartsIdleWithThePlanOfTheBuild) {
  for (bool key : {false, true}) {
    Fakes fakes;
    BenchApp app = make_app(fakes, key);
    const AppState& s = app.state();
    EXPECT_FALSE(s.running);
    EXPECT_FALSE(s.report);
    EXPECT_EQ(s.upload, key ? UploadState::ready() : UploadState::disabled());
    EXPECT_EQ(s.plan.size(), 24u);
    EXPECT_TRUE(s.task_log.rows().empty());
    app.begin_frame();
    EXPECT_FALSE(app.active());
  }
}

TEST(BenchApp, RunWithoutAKeyEndsWithTheReportAndNoUpload) {
  Fakes fakes;
  auto gate = fakes.queue_run(testing::full_report());
  BenchApp app = make_app(fakes, false);
  app.begin_frame({.escape = true});  // Esc never starts anything
  EXPECT_FALSE(app.state().running);
  EXPECT_FALSE(app.state().stop_asked);
  app.begin_frame({.r = true});  // R starts the run
  EXPECT_TRUE(app.state().running);
  EXPECT_TRUE(app.active());
  EXPECT_EQ(app.state().plan.size(), 24u);
  ASSERT_TRUE(frames_until(app, [](const AppState& s) { return s.task_log.rows().size() == 3; }));
  EXPECT_EQ(progress_header(app.state().task_log, app.state().plan.size(), true).counter, "2 of 24 tasks complete");

  // R and the start button during the run start nothing.
  app.begin_frame({.r = true});
  app.start_run();
  EXPECT_EQ(app.state().task_log.rows().size(), 3u);

  gate->open();
  ASSERT_TRUE(frames_until(app, [](const AppState& s) { return !s.running; }));
  EXPECT_TRUE(app.state().report);
  EXPECT_EQ(app.state().upload, UploadState::disabled());
  EXPECT_EQ(upload_status_line(app.state().upload, app.state().last_run_page, app.state().page_open_error),
            std::nullopt);
  EXPECT_FALSE(app.active());
  wait_for_workers(app);
  EXPECT_EQ(fakes.run_count(), 1);
  EXPECT_TRUE(fakes.uploads().empty());
}

// The window opened on a quiet machine; by its run, another program was busy.
TEST(BenchApp, BusyAtStartIsReadWhenTheRunStarts) {
  Fakes fakes;
  RunReport report = testing::full_report();
  report.preflight.background_cpu_percent = 97;
  auto gate = fakes.queue_run(report);
  BenchApp::Setup setup;
  setup.facts = testing::sample_facts();
  setup.system_temp_dir = "/tmp";
  setup.services = fakes.services();
  std::vector<MachineFacts> kept;
  setup.services.keep = [&kept](const MachineFacts& facts, const RunReport&) {
    kept.push_back(facts);
    return KeptRunOutcome{};
  };
  BenchApp app(std::move(setup));
  EXPECT_EQ(app.state().facts.load_percent, 2u);
  app.start_run();
  gate->open();
  ASSERT_TRUE(frames_until(app, [](const AppState& s) { return !s.running; }));
  EXPECT_EQ(app.state().facts.load_percent, 97u);
  EXPECT_EQ(environment_summary(app.state().facts), "performance, on mains, 97% busy at start");
  // The kept run document carries the same reading.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].load_percent, 97u);
  wait_for_workers(app);
}

// The hardware capture runs beside the window: its facts replace the first
// ones when it ends, and a run started before that keeps and uploads the
// facts it started with, whose context note says the capture was missing.
TEST(BenchApp, CaptureFinishesBesideTheWindowAndARunKeepsWhatItStartedWith) {
  Fakes fakes;
  auto run_gate = fakes.queue_run(testing::full_report());
  fakes.upload_replies.push_back(Receipt{"r-1", "", ""});
  MachineFacts early = testing::sample_facts();
  early.board_vendor = "";
  early.board_model = "";
  early.context_note = "capture still running";
  MachineFacts complete = testing::sample_facts();
  auto capture_gate = std::make_shared<Gate>();
  BenchApp::Setup setup;
  setup.facts = early;
  setup.key_present = true;
  setup.services = fakes.services();
  std::vector<MachineFacts> kept;
  setup.services.keep = [&kept](const MachineFacts& facts, const RunReport&) {
    kept.push_back(facts);
    return KeptRunOutcome{};
  };
  setup.finish_facts = [capture_gate, complete] {
    capture_gate->wait();
    return complete;
  };
  BenchApp app(std::move(setup));
  app.begin_frame();
  EXPECT_TRUE(app.state().facts_pending);
  EXPECT_EQ(app.state().facts.context_note, "capture still running");

  app.start_run();
  capture_gate->open();
  ASSERT_TRUE(frames_until(app, [](const AppState& s) { return !s.facts_pending; }));
  EXPECT_EQ(app.state().facts.board_model, complete.board_model);
  EXPECT_EQ(app.state().facts.context_note, complete.context_note);

  run_gate->open();
  ASSERT_TRUE(frames_until(app, [](const AppState& s) { return s.upload.kind == UploadState::Kind::Uploaded; }));
  wait_for_workers(app);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].context_note, "capture still running");
  ASSERT_EQ(fakes.uploads().size(), 1u);
  EXPECT_EQ(fakes.uploads()[0].boardModel, "");

  // The next run starts with the whole facts.
  auto second_gate = fakes.queue_run(testing::full_report());
  fakes.upload_replies.push_back(Receipt{"r-2", "", ""});
  app.start_run();
  second_gate->open();
  ASSERT_TRUE(frames_until(app, [](const AppState& s) { return s.upload == UploadState::uploaded("r-2"); }));
  wait_for_workers(app);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1].context_note, complete.context_note);
  EXPECT_EQ(fakes.uploads()[1].boardModel, complete.board_model);
}

TEST(BenchApp, RunWithAKeyUploadsByItselfAndOpensTheRunPage) {
  Fakes fakes;
  auto gate = fakes.queue_run(testing::full_report());
  fakes.upload_gate = std::make_shared<Gate>();
  fakes.upload_replies.push_back(Receipt{"r-1", "2026-01-01T00:00:00Z", "https://elsewhere.example/x"});
  BenchApp app = make_app(fakes, true);
  app.start_run();
  EXPECT_EQ(app.state().plan.size(), 25u);
  gate->open();
  ASSERT_TRUE(frames_until(app, [](const AppState& s) { return !s.running; }));

  // Uploading: the upload's own row is open, starting is inert, frames keep coming.
  EXPECT_EQ(app.state().upload, UploadState::uploading());
  EXPECT_EQ(log_rows_with(app.state(), TaskId::Upload), 1u);
  EXPECT_EQ(progress_header(app.state().task_log, 25, false),
            (ProgressHeader{"3 of 25 tasks complete", "stopped early", Role::Warning}));
  app.begin_frame({.r = true});
  EXPECT_TRUE(app.active());
  EXPECT_EQ(app.state().upload, UploadState::uploading());
  EXPECT_FALSE(start_button(app.state().running, app.state().upload).enabled);

  fakes.upload_gate->open();
  ASSERT_TRUE(frames_until(app, [](const AppState& s) { return s.upload.kind != UploadState::Kind::Uploading; }));
  EXPECT_EQ(app.state().upload, UploadState::uploaded("r-1"));
  EXPECT_EQ(app.state().task_log.rows().front().detail, "r-1");
  // The page is this host's, not the receipt's own address.
  EXPECT_EQ(app.state().last_run_page, page("r-1"));
  EXPECT_EQ(fakes.opened, std::vector<std::string>{page("r-1")});
  EXPECT_EQ(app.state().page_open_error, std::nullopt);
  const std::vector<UploadPayload> uploaded = fakes.uploads();
  ASSERT_EQ(uploaded.size(), 1u);
  EXPECT_EQ(uploaded[0].chip, testing::sample_facts().chip);
  EXPECT_EQ(uploaded[0].scores.cpuSingle, 51.2);
  EXPECT_EQ(fakes.run_count(), 1);
  wait_for_workers(app);
}

TEST(BenchApp, FailedUploadAfterAnEarlierOneKeepsTheEarlierPage) {
  Fakes fakes;
  // The first upload succeeds and the second fails, in the order of the two runs below.
  fakes.upload_replies = {Receipt{"first", {}, {}}, std::unexpected(std::string("HTTP 503."))};
  // The gate is opened before the run starts, so this run does not pause.
  fakes.queue_run(testing::full_report())->open();
  fakes.queue_run(testing::full_report())->open();
  BenchApp app = make_app(fakes, true);
  app.start_run();
  ASSERT_TRUE(frames_until(app, [](const AppState& s) { return s.upload.kind == UploadState::Kind::Uploaded; }));

  app.start_run();
  // Starting another run does not clear the page of the last upload.
  EXPECT_EQ(app.state().last_run_page, page("first"));
  ASSERT_TRUE(frames_until(app, [](const AppState& s) { return s.upload.kind == UploadState::Kind::Failed; }));
  EXPECT_EQ(app.state().upload, UploadState::failed("HTTP 503."));
  EXPECT_EQ(app.state().task_log.rows().front().detail, "failed: HTTP 503.");
  EXPECT_TRUE(app.state().task_log.rows().front().failed);
  EXPECT_EQ(upload_status_line(app.state().upload, app.state().last_run_page, app.state().page_open_error)->text,
            "Upload failed: HTTP 503. View results still opens your last uploaded run.");
  app.view_results();
  // One opening came from the first upload by itself and one from view_results(); the failed
  // upload opened nothing.
  EXPECT_EQ(fakes.opened, (std::vector<std::string>{page("first"), page("first")}));
  wait_for_workers(app);
}

TEST(BenchApp, RefusedPageIsShownUntilViewResultsOpensIt) {
  Fakes fakes;
  fakes.refuse_with = 2;
  fakes.upload_replies = {Receipt{"r9", {}, {}}};
  fakes.queue_run(testing::full_report())->open();
  BenchApp app = make_app(fakes, true);
  app.start_run();
  ASSERT_TRUE(frames_until(app, [](const AppState& s) { return s.page_open_error.has_value(); }));
  EXPECT_EQ(app.state().upload, UploadState::uploaded("r9"));
  EXPECT_EQ(*app.state().page_open_error, "the desktop refused to open the page (shell code 2)");
  EXPECT_EQ(upload_status_line(app.state().upload, app.state().last_run_page, app.state().page_open_error)->role,
            Role::Warning);

  {
    std::lock_guard lock(fakes.m);
    fakes.refuse_with = 0;
  }
  app.view_results();
  app.begin_frame();
  EXPECT_EQ(app.state().page_open_error, std::nullopt);
  EXPECT_EQ(upload_status_line(app.state().upload, app.state().last_run_page, app.state().page_open_error),
            (StatusLine{"Uploaded as r9. View results reopens its run page.", Role::Good}));
  EXPECT_EQ(app.state().upload, UploadState::uploaded("r9"));
  wait_for_workers(app);
}

TEST(BenchApp, StoppedRunLeavesTheWindowReadyForTheNext) {
  Fakes fakes;
  // The first run fails and the second succeeds, so one app goes through both outcomes.
  fakes.queue_run(std::unexpected(RunStopped{"allocation of 268435456 bytes failed"}))->open();
  fakes.queue_run(testing::full_report())->open();
  BenchApp app = make_app(fakes, true);
  app.start_run();
  ASSERT_TRUE(frames_until(app, [](const AppState& s) { return !s.running; }));
  const AppState& s = app.state();
  EXPECT_FALSE(s.report);
  EXPECT_EQ(s.run_stopped, "allocation of 268435456 bytes failed");
  EXPECT_EQ(s.upload, UploadState::ready());  // nothing to upload
  // The task that was running when the run stopped is closed as failed.
  EXPECT_EQ(s.task_log.rows().front().task, TaskId::CpuAll);
  EXPECT_EQ(s.task_log.rows().front().detail, "not completed");
  EXPECT_TRUE(s.task_log.rows().front().failed);
  EXPECT_EQ(progress_header(s.task_log, s.plan.size(), s.running).state_word, "stopped early");
  EXPECT_EQ(run_stopped_line(*s.run_stopped).text, "The run stopped: allocation of 268435456 bytes failed");
  EXPECT_TRUE(start_button(s.running, s.upload).enabled);

  // Queued only now, because the stopped run must not have asked for an upload.
  fakes.upload_replies = {Receipt{"r2", {}, {}}};
  app.start_run();
  // The reason for the stop is cleared as soon as the next run starts, before any frame.
  EXPECT_EQ(app.state().run_stopped, std::nullopt);
  ASSERT_TRUE(frames_until(app, [](const AppState& s) { return s.upload.kind == UploadState::Kind::Uploaded; }));
  wait_for_workers(app);
}

TEST(BenchApp, StabilityTestShowsItsTimelineThenItsVerdictAndIsKept) {
  Fakes fakes;
  AppServices services = fakes.services();
  auto gate = std::make_shared<Gate>();
  std::atomic<bool> saw_stop{false};
  int asked_minutes = 0;
  services.stress = [&, gate](int minutes, const StressSink& sink, const StopFlag* stop) {
    asked_minutes = minutes;
    sink.stage("computing the reference results");
    for (int i = 1; i <= 3; ++i) {
      StressPoint p;
      p.seconds = i;
      p.round = i;
      p.cpu_mwork_s = 8000.0 + i;
      sink.point(p);
    }
    gate->wait();
    saw_stop = stop && stop->load();
    StressRun run;
    run.config.seconds = 60.0 * minutes;
    run.seconds = 3;
    run.stopped = saw_stop;
    run.errors.push_back({2, "SHA-256", 0, std::nullopt, 1.5});
    return run;
  };
  std::vector<int> kept_minutes;
  services.keep_stress = [&](const MachineFacts&, const StressRun&, const StressVerdict& v, int minutes) {
    kept_minutes.push_back(minutes);
    return std::string("kept as stability-x.json (") + std::string(overall_text(v.overall)) + ")";
  };
  BenchApp::Setup setup;
  setup.facts = testing::sample_facts();
  setup.services = std::move(services);
  BenchApp app(std::move(setup));

  app.choose_stress_minutes(30);
  app.start_stress();
  EXPECT_TRUE(app.active());
  EXPECT_EQ(stress_button_text(app.state().stress), "Stop");
  ASSERT_TRUE(frames_until(app, [](const AppState& s) { return s.stress.points.size() == 3; }));
  EXPECT_EQ(app.state().stress.stage, "computing the reference results");
  app.start_run();  // a run waits for the test to end
  EXPECT_FALSE(app.state().running);
  app.begin_frame({.escape = true});
  EXPECT_EQ(stress_button_text(app.state().stress), "Stopping\u2026");
  gate->open();
  ASSERT_TRUE(frames_until(app, [](const AppState& s) { return !s.stress.running; }));
  wait_for_workers(app);
  const StressView& v = app.state().stress;
  EXPECT_EQ(asked_minutes, 30);
  EXPECT_TRUE(saw_stop);
  ASSERT_TRUE(v.run && v.verdict);
  EXPECT_TRUE(v.run->stopped);
  EXPECT_EQ(v.verdict->overall, StressOverall::Unstable);
  EXPECT_EQ(v.kept, "kept as stability-x.json (unstable)");
  EXPECT_EQ(kept_minutes, std::vector<int>{30});
  EXPECT_EQ(v.points.size(), 3u);  // the timeline up to the stop stays shown
  EXPECT_FALSE(app.active());
}

TEST(BenchApp, IdleScreenshotIsTakenOnTheSixthFrameThenTheWindowCloses) {
  Fakes fakes;
  BenchApp::Setup setup;
  setup.facts = testing::sample_facts();
  setup.services = fakes.services();
  setup.screenshot_path = std::filesystem::temp_directory_path() / ("hv-idle-" + std::to_string(::getpid()) + ".bmp");
  setup.screenshot_timing = screenshot_timing(true, std::nullopt);
  BenchApp app(std::move(setup));
  std::vector<std::string> lines;
  ScopedDiagnosticSink sink([&](std::string_view l) { lines.emplace_back(l); });
  int captured_at = 0, closed_at = 0;
  for (int frame = 1; frame <= 10 && closed_at == 0; ++frame) {
    app.begin_frame();
    const BenchApp::FrameEnd end = app.end_frame();
    EXPECT_TRUE(end.redraw_every_frame);
    if (end.capture) {
      EXPECT_EQ(captured_at, 0);
      captured_at = frame;
      app.capture_screenshot(ScreenImage{2, 2, std::vector<uint8_t>(16, 9)});
    }
    if (end.close) closed_at = frame;
  }
  EXPECT_EQ(captured_at, 6);
  EXPECT_EQ(closed_at, 7);
  EXPECT_EQ(fakes.run_count(), 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("screenshot written to "));
  std::filesystem::remove(std::filesystem::temp_directory_path() / ("hv-idle-" + std::to_string(::getpid()) + ".bmp"));
}

TEST(BenchApp, NoScreenshotPathMeansNoAutomation) {
  Fakes fakes;
  BenchApp app = make_app(fakes, false);
  for (int frame = 0; frame < 30; ++frame) {
    app.begin_frame();
    const BenchApp::FrameEnd end = app.end_frame();
    EXPECT_FALSE(end.capture || end.close || end.redraw_every_frame);
  }
  EXPECT_EQ(fakes.run_count(), 0);
}

}  // namespace
}  // namespace hv
