#include "app/stress_mode.h"

#include <fmt/format.h>

#include <chrono>
#include <mutex>

#include "app/interrupt.h"
#include "compare/run_archive.h"
#include "core/utf8.h"
#include "session/session.h"
#include "session/stress_texts.h"
#include "suite/stress_verdict.h"

namespace hv {
namespace {

void write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// The room of the live line on a terminal of that width: after its two
// leading spaces, and short of the last column, where some terminals wrap.
size_t live_line_columns(size_t terminal_columns) { return terminal_columns > 3 ? terminal_columns - 3 : 1; }

// The test's progress on the error stream: on a terminal one line redrawn
// once a second, within the terminal's width; elsewhere (a file, a pipe) one
// whole line a minute.
class StressProgress {
 public:
  StressProgress(std::FILE* err, bool live, size_t columns, bool silent, double total_seconds)
      : err_(err), live_(live), columns_(live_line_columns(columns)), silent_(silent), total_(total_seconds) {}
  ~StressProgress() { end_line(); }

  StressSink sink() {
    StressSink s;
    s.point = [this](const StressPoint& p) { on_point(p); };
    s.stage = [this](std::string_view stage) { on_stage(stage); };
    return s;
  }

  void end_line() {
    std::lock_guard lock(mutex_);
    if (drawn_ > 0) write(err_, "\n");
    drawn_ = 0;
  }

 private:
  void on_stage(std::string_view stage) {
    if (silent_) return;
    end_line();
    write(err_, fmt::format("  {}...\n", stage));
  }
  void on_point(const StressPoint& p) {
    if (silent_) return;
    std::lock_guard lock(mutex_);
    if (live_) {
      // A terminal too narrow for the time and the error count is cut.
      const std::string text(utf8_prefix(stress_point_text(p, total_, columns_), columns_));
      const size_t width = utf8_columns(text) + 2;
      write(err_, "\r  " + text + std::string(drawn_ > width ? drawn_ - width : 0, ' '));
      drawn_ = width;
    } else if (p.seconds >= next_line_) {
      write(err_, "  " + stress_point_text(p, total_) + "\n");
      next_line_ += 60;
    }
  }

  std::FILE* err_;
  bool live_;
  size_t columns_;
  bool silent_;
  double total_;
  std::mutex mutex_;
  size_t drawn_ = 0;
  double next_line_ = 60;
};

// "the CPU, RAM and GPU", "the RAM", "the CPU and GPU".
std::string loaded_parts_text(const StressSections& s) {
  std::vector<std::string> parts;
  if (s.cpu) parts.push_back("CPU");
  if (s.memory) parts.push_back("RAM");
  if (s.gpu) parts.push_back("GPU");
  if (parts.size() == 1) return "the " + parts[0];
  std::string text = "the " + parts[0];
  for (size_t i = 1; i + 1 < parts.size(); ++i) text += ", " + parts[i];
  return text + " and " + parts.back();
}

}  // namespace

StressConfig stress_config(const CommandLine& cl) {
  StressConfig c;
  c.seconds = 60.0 * cl.stress_minutes;
  c.sections.cpu = cl.stress_cpu;
  c.sections.memory = cl.stress_memory;
  c.sections.gpu = cl.stress_gpu;
  c.stop_on_error = cl.stop_on_error;
  return c;
}

int run_stress_terminal(const CommandLine& cl, const StressConfig& config, TerminalStreams io,
                        const std::optional<std::filesystem::path>& runs_dir) {
  if (cl.mode == Mode::Refused) {
    write(io.err, cl.error + "\n");
    return 2;
  }
  const bool silent = cl.json || cl.quiet;
  const SessionFacts session = collect_session_facts(config.sensor_root);
  const MachineFacts& f = session.facts;
  if (!silent) {
    write(io.err, fmt::format("{} / {} {} / {} GB\n", f.chip, f.os, f.os_version, f.ram_gb));
    write(io.err, fmt::format("stability test of {} for {}; Ctrl-C stops it and keeps what it measured\n",
                              loaded_parts_text(config.sections),
                              clock_time_text(config.seconds)));
  }
  StressRun run;
  {
    StressProgress progress(io.err, io.err_is_terminal, io.err_columns, silent, config.seconds);
    run = run_stress(config, progress.sink(), io.stop);
  }
  const StressVerdict verdict = judge_stress(run);
  const std::string document = to_pretty_json(stress_document(f, run, verdict, cl.stress_minutes));
  write(io.out, cl.json ? document + "\n" : stress_verdict_text(run, verdict));
  if (runs_dir) {
    auto kept = keep_stability_test(*runs_dir, std::chrono::system_clock::now(), document);
    write(io.err, kept ? fmt::format("kept as {}\n", utf8_from_path(*kept)) : kept.error() + "\n");
  }
  if (run.stopped) return kInterruptedExitCode;
  return verdict.overall == StressOverall::Unstable ? kUnstableExitCode : 0;
}

}  // namespace hv
