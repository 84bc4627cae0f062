#pragma once
// The progress a terminal run writes on standard error. Off a terminal (a
// file, a pipe) the Part lines only, one per Started and Finished event. On
// a terminal the running task also has one live line that shows its elapsed
// time and latest step, redrawn in place at most a few times a second; when
// the task ends the live line gives way to the same lines a file would get.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/diagnostics.h"
#include "core/progress.h"

namespace hv {

// The live line stays inside an 80-column terminal, so that a carriage
// return brings the cursor back to its start.
inline constexpr size_t kLiveLineWidth = 79;

// "  {label}... {elapsed}" and ", {step}" when there is one, in `width`
// bytes: a long label is shortened at a word first, then the end is cut (at
// a UTF-8 character boundary).
std::string live_line_text(TaskId task, double elapsed_seconds, std::string_view step, size_t width = kLiveLineWidth);

class TerminalProgress {
 public:
  enum class Form { Silent, Lines, Live };

  // Live starts a thread that keeps the elapsed time moving between events;
  // it also routes diagnostic lines through here, so that they never land in
  // the middle of the live line.
  TerminalProgress(std::FILE* err, Form form);
  ~TerminalProgress();
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  // Valid while this object lives.
  ProgressSink sink();

 private:
  using Clock = std::chrono::steady_clock;

  void on_event(const ProgressEvent& e);
  void on_diagnostic(std::string_view line);
  void tick();
  // The callers hold `mutex_`.
  void draw(Clock::time_point now);
  void clear();
  void write(const std::string& text);

  std::FILE* err_;
  Form form_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::optional<TaskId> running_;
  Clock::time_point started_{};
  Clock::time_point drawn_at_{};
  std::string step_;
  size_t drawn_width_ = 0;
  std::string drawn_text_;  // what the live line shows now
  std::optional<ScopedDiagnosticSink> diagnostics_;
  std::thread ticker_;  // last: it stops before the state it reads goes
};

}  // namespace hv
