#pragma once
// Every text the window shows outside the results block, as pure functions of
// the records it reads. The drawing code only places and colours them.

#include <optional>
#include <string>
#include <vector>

#include "core/progress.h"
#include "facts/machine_facts.h"
#include "core/palette.h"
#include "ui/upload_state.h"

namespace hv {

inline constexpr std::string_view kWindowTitle = "Zembrik Benchmark";

// "{chip}   ·   {os} {os_version}   ·   {gpu_name}".
std::string window_subtitle(const MachineFacts& facts);

struct LabelValue {
  std::string label;
  std::string value;
  friend bool operator==(const LabelValue&, const LabelValue&) = default;
};

// Memory always; clocks, board with BIOS, SSD and system only when known.
std::vector<LabelValue> machine_facts_rows(const MachineFacts& facts);

struct ButtonFace {
  std::string text;
  bool enabled = false;
  friend bool operator==(const ButtonFace&, const ButtonFace&) = default;
};

// "Stop" during a run ("Stopping..." and inert once asked); "Run benchmark"
// otherwise, inert while an upload is active.
ButtonFace start_button(bool running, const UploadState& upload, bool stop_asked = false);

struct ProgressHeader {
  std::string counter;  // "{done} of {plan} tasks complete"
  std::string state_word;
  Role state_role = Role::Accent;
  std::string elapsed;  // the run's time while it runs, else empty
  friend bool operator==(const ProgressHeader&, const ProgressHeader&) = default;
};

// Rows closed "stopped" or "skipped" do not count as complete; a log with a
// "stopped" row reads "stopped" once the run has ended.
ProgressHeader progress_header(const TaskLog& log, size_t plan_size, bool running,
                               std::optional<double> run_seconds = std::nullopt);

// The task log of a finished run in one line, counted as the header counts:
// "24 of 24 tasks · 11 min 23 s".
std::string folded_log_text(const TaskLog& log, size_t plan_size, double run_seconds);

struct TaskLine {
  std::string marker;
  Role marker_role = Role::Accent;
  std::string label;
  std::string detail;
  std::string elapsed;  // empty when the row has no elapsed time
  friend bool operator==(const TaskLine&, const TaskLine&) = default;
};

// One line per task-log row, in the log's order (newest first). A running
// row shows its time so far and its latest step beside "working".
std::vector<TaskLine> task_log_lines(const TaskLog& log, TaskLog::Clock::time_point now = TaskLog::Clock::now());

struct StatusLine {
  std::string text;
  Role role = Role::Muted;
  friend bool operator==(const StatusLine&, const StatusLine&) = default;
};

// The line under the progress block; none while nothing is or was uploaded.
std::optional<StatusLine> upload_status_line(const UploadState& upload, const std::optional<std::string>& last_run_page,
                                             const std::optional<std::string>& page_open_error);

// Why the last run ended without a report (the bare reason), in the same place.
StatusLine run_stopped_line(const std::string& reason);

// The note of a run its user stopped: its report holds what was measured.
StatusLine user_stopped_line();

// The line before the first run: what is measured and how long it takes.
// With `no_driver` (no_vulkan_driver_text), it promises no GPU tests and
// says why.
std::string introduction_text(const MachineFacts& facts, bool gpu_runs_on_processor,
                              std::string_view no_driver = {});

struct Disclosure {
  std::string heading;
  std::string statement;  // strong; muted when uploads are disabled
  Role statement_role = Role::Text;
  std::vector<LabelValue> lines;  // labels end in ':'; none when uploads are disabled
  std::string footer;
};

Disclosure upload_disclosure(bool key_present, const MachineFacts& facts);

// The public page of an uploaded run on the results server.
std::string run_page_address(const std::string& receipt_id);

// Why the desktop did not open the page, with the desktop's failure code.
std::string page_refusal_text(int code);

}  // namespace hv
