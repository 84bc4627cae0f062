#pragma once
// The window's application object: what the window shows, how a run starts on
// a worker thread, how the workers' messages reach the interface thread, the
// automatic upload after a run, and the screenshot automation. Drawing is
// elsewhere; it reads `state()` and calls `start_run` and `view_results`.

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/progress.h"
#include "core/run_report.h"
#include "facts/machine_facts.h"
#include "platform/desktop.h"
#include "session/session.h"
#include "ui/channel.h"
#include "ui/kept_runs.h"
#include "ui/screenshot.h"
#include "ui/screenshot_automation.h"
#include "ui/stress_view.h"
#include "ui/upload_state.h"
#include "upload/protocol.h"

namespace hv {

namespace ui_message {
struct Progress {
  ProgressEvent event;
};
// The run's report, boxed: it is large and moves through the queue once.
struct RunFinished {
  std::unique_ptr<RunReport> report;
};
struct RunStopped {
  std::string message;
};
struct UploadDone {
  std::expected<Receipt, std::string> result;
};
struct PageOpenFailed {
  int code = 0;
};
struct StressStage {
  std::string text;
};
struct StressPointTaken {
  StressPoint point;
};
struct StressFinished {
  std::unique_ptr<StressRun> run;
};
}  // namespace ui_message

using UiMessage = std::variant<ui_message::Progress, ui_message::RunFinished, ui_message::RunStopped,
                               ui_message::UploadDone, ui_message::PageOpenFailed, ui_message::StressStage,
                               ui_message::StressPointTaken, ui_message::StressFinished>;

// What the application reaches outside the interface thread. The program uses
// `session_services`; tests put their own in.
struct AppServices {
  // Seed and the whole suite; called on the run thread.
  std::function<std::expected<RunReport, RunStopped>(ProgressReporter&)> run;
  // The signed upload; called on the upload thread.
  std::function<std::expected<Receipt, std::string>(const UploadPayload&)> upload;
  std::function<void(const std::string& address, platform::DesktopFailure)> open_page;
  // Wakes the interface thread from its wait for input; callable from any thread.
  std::function<void()> wake;
  // Keeps a finished run and compares it with the previous kept run; called
  // on the interface thread. Unset: runs are not kept.
  std::function<KeptRunOutcome(const MachineFacts&, const RunReport&)> keep;
  // The kept runs, for the list under the results. Unset: an empty list.
  std::function<KeptRuns()> list_kept;
  // A stability test of so many minutes; called on its own thread.
  std::function<StressRun(int minutes, const StressSink&, const StopFlag*)> stress;
  // Keeps a finished or stopped stability test beside the runs; the line to
  // show ("kept as …" or why not). Unset: not kept.
  std::function<std::string(const MachineFacts&, const StressRun&, const StressVerdict&, int minutes)> keep_stress;
};

// Server seed when the upload key is present (silently local when that
// fails), the suite with the scenes on screen, the upload with `upload`.
AppServices session_services(const UploadSettings& upload, const SuiteConfig& config);

// Everything the window shows; written only by the interface thread.
struct AppState {
  MachineFacts facts;
  bool facts_pending = false;  // the hardware capture is still running beside the window
  bool gpu_runs_on_processor = false;  // the introduction says the run takes far longer
  std::string no_driver;               // the introduction then promises no GPU tests
  bool key_present = false;
  std::string system_temp_dir;
  std::optional<RunReport> report;  // the last finished run; absent during a run
  // The same run read back as its run document is, for the list of every
  // figure (absent when the document does not read back).
  std::optional<RunFigures> figures;
  bool log_open = false;  // after a run: the task log shown whole, not folded to one line
  UploadState upload;
  std::vector<TaskId> plan;  // the tasks the progress counter expects
  TaskLog task_log;
  std::optional<std::string> last_run_page;  // kept across runs
  std::optional<std::string> page_open_error;
  std::optional<std::string> run_stopped;  // why the last run ended without a report
  std::optional<Comparison> against_previous;  // the last run against the previous kept run
  std::optional<std::string> keep_problem;     // why the last run was not kept
  bool running = false;
  bool stop_asked = false;  // Stop was pressed during this run
  std::optional<std::chrono::steady_clock::time_point> run_started;
  StressView stress;
};

// The keys pressed since the last frame, however short the press was.
struct KeysPressed {
  bool r = false;       // starts a run
  bool escape = false;  // asks a running run to stop; never starts anything
};

class BenchApp {
 public:
  struct Setup {
    MachineFacts facts;
    bool gpu_runs_on_processor = false;
    std::string no_driver;  // no_vulkan_driver_text of the session: empty when a driver answered
    bool key_present = false;
    std::string system_temp_dir;
    std::optional<std::filesystem::path> screenshot_path;
    ScreenshotTiming screenshot_timing;
    AppServices services;
    // The rest of the facts (the hardware capture), run on a worker thread
    // from the start; its result replaces `facts`. Unset: `facts` is whole.
    std::function<MachineFacts()> finish_facts;
  };

  explicit BenchApp(Setup setup);
  BenchApp(const BenchApp&) = delete;
  BenchApp& operator=(const BenchApp&) = delete;

  const AppState& state() const { return state_; }

  // Before drawing: applies every waiting message, then the keys.
  void begin_frame(KeysPressed keys = {});

  struct FrameEnd {
    bool capture = false;  // hand this frame's image to `capture_screenshot`
    bool close = false;    // the screenshot was handled: close the window
    bool redraw_every_frame = false;
  };
  // After drawing: the screenshot automation, when a screenshot path is set.
  FrameEnd end_frame();

  // Starts a run on a worker thread; does nothing while a run or an upload is active.
  void start_run();
  // Asks the running run (or stability test) to stop at its next boundary;
  // it then finishes as a stopped one with what it measured. Does nothing
  // when neither runs.
  void stop_run();
  // Starts a stability test of the chosen length on a worker thread; does
  // nothing while a run, an upload or another test is active.
  void start_stress();
  void choose_stress_minutes(int minutes) { state_.stress.minutes = minutes; }
  // The "View results" action: reopens the last uploaded run's page.
  void view_results();
  // After a run: shows the whole task log, or folds it back to one line.
  void toggle_log() { state_.log_open = !state_.log_open; }

  // Writes the image requested by `end_frame` and sets the done flag.
  void capture_screenshot(const ScreenImage& image);

  // A run or an upload is in progress: the window redraws at least every
  // 100 ms, since the workers never wake it for progress.
  bool active() const {
    return state_.running || state_.stress.running || state_.upload.kind == UploadState::Kind::Uploading;
  }

  // Worker threads (runs, uploads) that have not finished yet.
  int workers_active() const { return *workers_; }

  // The list of kept runs, read at the start and after every finished run.
  KeptRunsPanel& kept_runs() { return kept_runs_; }

 private:
  void apply(UiMessage message);
  void on_run_finished(RunReport report);
  void on_upload_done(std::expected<Receipt, std::string> result);
  void on_stress_finished(StressRun run);
  void open_page(const std::string& address);
  void finish_facts(std::function<MachineFacts()> finish);
  // Runs `body` on a detached thread; false when the thread cannot start.
  // The thread owns copies of all it uses, so it may outlive this object;
  // the window's process does not wait for it (see `spawn`).
  bool spawn(std::function<void()> body, std::string& error);

  AppState state_;
  AppServices services_;
  Receiver<UiMessage> messages_;
  // Kept apart from `messages_`, which a new run replaces.
  Receiver<MachineFacts> facts_messages_;
  // The facts as they were when the current run started: what it keeps and
  // uploads, even when the capture ends during the run.
  MachineFacts run_facts_;
  std::optional<std::filesystem::path> screenshot_path_;
  ScreenshotTiming screenshot_timing_;
  uint32_t frame_counter_ = 0;
  uint32_t frames_without_news_ = 0;
  bool screenshot_requested_ = false;
  std::atomic<bool> screenshot_done_{false};
  std::shared_ptr<std::atomic<int>> workers_ = std::make_shared<std::atomic<int>>(0);
  KeptRunsPanel kept_runs_;
  // Shared with the current run's thread, which may outlive this object.
  std::shared_ptr<StopFlag> stop_;
};

}  // namespace hv
