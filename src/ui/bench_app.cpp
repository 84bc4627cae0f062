#include "ui/bench_app.h"

#include <fmt/format.h>

#include <exception>
#include <system_error>
#include <thread>

#include "compare/run_archive.h"
#include "core/diagnostics.h"
#include "core/utf8.h"
#include "session/stress_texts.h"
#include "platform/kept_files.h"
#include "session/run_document.h"
#include "ui/texts.h"
#include "upload/upload_payload.h"

namespace hv {

AppServices session_services(const UploadSettings& upload, const SuiteConfig& config) {
  AppServices s;
  s.run = [upload, config](ProgressReporter& reporter) {
    // A failed seed request is silent here: the run goes on with a local seed.
    const SeedChoice seed = choose_seed(SeedSource::ServerWhenKeyed, upload);
    return run_session(seed.seed, reporter, Presentation::OnScreen, config);
  };
  s.upload = [upload](const UploadPayload& payload) { return upload_run(payload, upload); };
  s.open_page = [](const std::string& address, platform::DesktopFailure on_failure) {
    platform::open_with_desktop(address, std::move(on_failure));
  };
  s.keep = [](const MachineFacts& facts, const RunReport& report) {
    return keep_and_compare(platform::kept_runs_folder().value_or(std::filesystem::path()), facts, report,
                            std::chrono::system_clock::now());
  };
  s.list_kept = [] {
    auto folder = platform::kept_runs_folder();
    return folder ? list_kept_runs(*folder) : KeptRuns{};
  };
  s.stress = [](int minutes, const StressSink& sink, const StopFlag* stop) {
    StressConfig config;
    config.seconds = 60.0 * minutes;
    return run_stress(config, sink, stop);
  };
  s.keep_stress = [](const MachineFacts& facts, const StressRun& run, const StressVerdict& verdict, int minutes) {
    const std::string document = to_pretty_json(stress_document(facts, run, verdict, minutes));
    auto kept = keep_stability_test(platform::kept_runs_folder().value_or(std::filesystem::path()),
                                    std::chrono::system_clock::now(), document);
    return kept ? "kept as " + utf8_from_path(*kept) : kept.error();
  };
  return s;
}

BenchApp::BenchApp(Setup setup)
    : services_(std::move(setup.services)),
      screenshot_path_(std::move(setup.screenshot_path)),
      screenshot_timing_(setup.screenshot_timing),
      kept_runs_(services_.list_kept) {
  state_.facts = std::move(setup.facts);
  state_.gpu_runs_on_processor = setup.gpu_runs_on_processor;
  state_.no_driver = std::move(setup.no_driver);
  state_.key_present = setup.key_present;
  state_.system_temp_dir = std::move(setup.system_temp_dir);
  state_.upload = state_.key_present ? UploadState::ready() : UploadState::disabled();
  for (size_t i = 0; i < kRunTaskCount; ++i) state_.plan.push_back(task_from_index(i));
  kept_runs_.refresh();
  if (setup.finish_facts) finish_facts(std::move(setup.finish_facts));
}

void BenchApp::finish_facts(std::function<MachineFacts()> finish) {
  state_.facts_pending = true;
  auto body = [finish, tx = facts_messages_.sender(), wake = services_.wake] {
    try {
      tx.send(finish());
    } catch (const std::exception& e) {
      diagnostic(fmt::format("the hardware details could not be completed: {}", e.what()));
      return;
    }
    if (wake) wake();
  };
  std::string error;
  if (spawn(std::move(body), error)) return;
  // Without a thread the facts are completed here, as before the window had one.
  state_.facts = finish();
  state_.facts_pending = false;
}

void BenchApp::begin_frame(KeysPressed keys) {
  if (std::optional<MachineFacts> facts = facts_messages_.try_receive()) {
    state_.facts = std::move(*facts);
    state_.facts_pending = false;
    frames_without_news_ = 0;
  }
  while (std::optional<UiMessage> message = messages_.try_receive()) {
    apply(std::move(*message));
    frames_without_news_ = 0;
  }
  if (keys.escape) stop_run();
  if (keys.r) start_run();
}

BenchApp::FrameEnd BenchApp::end_frame() {
  FrameEnd end;
  if (!screenshot_path_) return end;
  ++frame_counter_;
  ++frames_without_news_;
  end.close = screenshot_done_.load();
  const bool run_ended = state_.report.has_value() || state_.run_stopped.has_value();
  const AutomationStep step = automation_step(
      screenshot_timing_, {frame_counter_, frames_without_news_, run_ended, state_.running,
                           state_.upload.kind == UploadState::Kind::Uploading});
  if (step.start_run) start_run();
  // Between the events of a documentation run nothing else asks for frames:
  // they keep coming while no run or upload paces them at 100 ms.
  end.redraw_every_frame = step.redraw_every_frame || !active();
  if (step.take_screenshot && !screenshot_requested_) {
    screenshot_requested_ = true;
    end.capture = true;
  }
  return end;
}

void BenchApp::capture_screenshot(const ScreenImage& image) {
  if (screenshot_path_) write_screenshot(*screenshot_path_, image, screenshot_done_);
}

void BenchApp::start_run() {
  if (active()) return;
  messages_ = Receiver<UiMessage>();
  state_.running = true;
  state_.plan.clear();
  const size_t tasks = state_.key_present ? kTaskCount : kRunTaskCount;
  for (size_t i = 0; i < tasks; ++i) state_.plan.push_back(task_from_index(i));
  state_.task_log = TaskLog();
  state_.report.reset();
  state_.figures.reset();
  state_.log_open = false;
  state_.upload = state_.key_present ? UploadState::ready() : UploadState::disabled();
  state_.page_open_error.reset();
  state_.run_stopped.reset();
  state_.stop_asked = false;
  state_.run_started = std::chrono::steady_clock::now();
  run_facts_ = state_.facts;
  stop_ = std::make_shared<StopFlag>(false);

  auto body = [run = services_.run, tx = messages_.sender(), stop = stop_] {
    try {
      ProgressReporter reporter([&tx](const ProgressEvent& e) { tx.send(ui_message::Progress{e}); }, stop.get());
      std::expected<RunReport, RunStopped> result = run(reporter);
      if (result) {
        tx.send(ui_message::RunFinished{std::make_unique<RunReport>(std::move(*result))});
      } else {
        tx.send(ui_message::RunStopped{std::move(result.error().message)});
      }
    } catch (const std::exception& e) {
      // The run layer turns its own failures into values; this catches the
      // rest (a failed allocation here) so the window outlives it.
      tx.send(ui_message::RunStopped{e.what()});
    }
  };
  std::string error;
  if (!spawn(std::move(body), error)) {
    state_.running = false;
    state_.run_started.reset();
    state_.run_stopped = fmt::format("could not start the run thread: {}", error);
  }
}

void BenchApp::stop_run() {
  if (!stop_) return;
  if (state_.running) {
    stop_->store(true);
    state_.stop_asked = true;
  } else if (state_.stress.running) {
    stop_->store(true);
    state_.stress.stop_asked = true;
  }
}

void BenchApp::start_stress() {
  if (active() || !services_.stress) return;
  messages_ = Receiver<UiMessage>();
  StressView& v = state_.stress;
  v.running = true;
  v.stop_asked = false;
  v.stage.clear();
  v.points.clear();
  v.run.reset();
  v.verdict.reset();
  v.kept.reset();
  stop_ = std::make_shared<StopFlag>(false);
  auto body = [stress = services_.stress, minutes = v.minutes, tx = messages_.sender(), stop = stop_,
               wake = services_.wake] {
    StressSink sink;
    sink.stage = [&](std::string_view text) { tx.send(ui_message::StressStage{std::string(text)}); };
    sink.point = [&](const StressPoint& p) {
      tx.send(ui_message::StressPointTaken{p});
      if (wake) wake();
    };
    StressRun run;
    try {
      run = stress(minutes, sink, stop.get());
    } catch (const std::exception& e) {
      run.notes.push_back(fmt::format("The stability test ended early: {}.", e.what()));
    }
    tx.send(ui_message::StressFinished{std::make_unique<StressRun>(std::move(run))});
    if (wake) wake();
  };
  std::string error;
  if (!spawn(std::move(body), error)) {
    v.running = false;
    v.kept = fmt::format("could not start the stability test: {}", error);
  }
}

void BenchApp::on_stress_finished(StressRun run) {
  StressView& v = state_.stress;
  v.running = false;
  v.verdict = judge_stress(run);
  v.run = std::move(run);
  if (services_.keep_stress) v.kept = services_.keep_stress(state_.facts, *v.run, *v.verdict, v.minutes);
}

void BenchApp::view_results() {
  if (!state_.last_run_page) return;
  // Cleared now; a refusal from the desktop arrives as a message later.
  state_.page_open_error.reset();
  open_page(*state_.last_run_page);
}

void BenchApp::apply(UiMessage message) {
  if (auto* m = std::get_if<ui_message::Progress>(&message)) {
    state_.task_log.apply(m->event);
  } else if (auto* m = std::get_if<ui_message::RunFinished>(&message)) {
    on_run_finished(std::move(*m->report));
  } else if (auto* m = std::get_if<ui_message::RunStopped>(&message)) {
    state_.running = false;
    state_.run_started.reset();
    for (const TaskRow& row : std::vector<TaskRow>(state_.task_log.rows())) {
      if (!row.done) state_.task_log.on_finished(row.task, "not completed");
    }
    state_.run_stopped = std::move(m->message);
  } else if (auto* m = std::get_if<ui_message::UploadDone>(&message)) {
    on_upload_done(std::move(m->result));
  } else if (auto* m = std::get_if<ui_message::PageOpenFailed>(&message)) {
    state_.page_open_error = page_refusal_text(m->code);
  } else if (auto* m = std::get_if<ui_message::StressStage>(&message)) {
    state_.stress.stage = std::move(m->text);
  } else if (auto* m = std::get_if<ui_message::StressPointTaken>(&message)) {
    state_.stress.points.push_back(std::move(m->point));
  } else if (auto* m = std::get_if<ui_message::StressFinished>(&message)) {
    on_stress_finished(std::move(*m->run));
  }
}

void BenchApp::on_run_finished(RunReport report) {
  state_.running = false;
  state_.run_started.reset();
  state_.report = std::move(report);
  // Busy at start is the run's own pre-flight reading, in the window and in what is kept.
  state_.facts = facts_at_run_start(std::move(state_.facts), *state_.report);
  run_facts_ = facts_at_run_start(std::move(run_facts_), *state_.report);
  auto figures = read_run_figures(run_document_text(run_facts_, *state_.report));
  state_.figures = figures ? std::optional<RunFigures>(std::move(*figures)) : std::nullopt;
  state_.against_previous.reset();
  state_.keep_problem.reset();
  // A stopped run is shown but never counts as a finished one: not kept, not uploaded.
  if (!upload_allowed(*state_.report)) {
    state_.upload = state_.key_present ? UploadState::ready() : UploadState::disabled();
    return;
  }
  if (services_.keep) {
    KeptRunOutcome kept = services_.keep(run_facts_, *state_.report);
    for (const std::string& line : kept.skipped) diagnostic(line);
    state_.against_previous = std::move(kept.against_previous);
    if (!kept.problem.empty()) state_.keep_problem = std::move(kept.problem);
  }
  kept_runs_.refresh();
  if (!state_.key_present) {
    state_.upload = UploadState::disabled();
    return;
  }
  state_.task_log.on_started(TaskId::Upload);
  state_.upload = UploadState::uploading();
  messages_ = Receiver<UiMessage>();
  std::string error;
  try {
    auto body = [upload = services_.upload, payload = build_upload_payload(run_facts_, *state_.report),
                 tx = messages_.sender()] {
      try {
        tx.send(ui_message::UploadDone{upload(payload)});
      } catch (const std::exception& e) {
        tx.send(ui_message::UploadDone{std::unexpected(std::string(e.what()))});
      }
    };
    if (spawn(std::move(body), error)) return;
    error = fmt::format("could not start the upload: {}", error);
  } catch (const std::exception& e) {
    error = e.what();
  }
  on_upload_done(std::unexpected(error));
}

void BenchApp::on_upload_done(std::expected<Receipt, std::string> result) {
  if (!result) {
    state_.task_log.on_finished(TaskId::Upload, "failed: " + result.error());
    state_.upload = UploadState::failed(std::move(result.error()));
    return;
  }
  state_.task_log.on_finished(TaskId::Upload, result->id);
  state_.upload = UploadState::uploaded(result->id);
  state_.last_run_page = run_page_address(result->id);
  open_page(*state_.last_run_page);
}

void BenchApp::open_page(const std::string& address) {
  if (!services_.open_page) return;
  services_.open_page(address, [tx = messages_.sender(), wake = services_.wake](int code) {
    tx.send(ui_message::PageOpenFailed{code});
    if (wake) wake();
  });
}

// The threads are detached, never joined: a run cannot be interrupted
// between its steps, and closing the window must not wait minutes for it.
// Window mode ends its process with `_Exit` as soon as the window has
// closed, which stops these threads without running static destructors
// under them; a caller that keeps its process alive instead waits for
// `workers_active()` to reach 0 before tearing down what the services use.
bool BenchApp::spawn(std::function<void()> body, std::string& error) {
  ++*workers_;
  try {
    std::thread([body = std::move(body), workers = workers_] {
      body();
      --*workers;
    }).detach();
    return true;
  } catch (const std::system_error& e) {
    --*workers_;
    error = e.what();
    return false;
  }
}

}  // namespace hv
