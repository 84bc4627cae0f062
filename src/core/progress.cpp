/*
 * Turns task events into text and into the rows of a task log. TaskLog::apply sends each event to
 * its handler: a start makes a fresh row or resets the existing one, a step updates the text of a
 * running row, and a finish fixes the elapsed time and the outcome. A task has at most one row,
 * because the handlers look it up with find() before inserting.
 */
#include "core/progress.h"

#include <fmt/format.h>

namespace hv {

std::string_view task_label(TaskId task) {
  // Indexed by the numeric TaskId, so the order must follow the enumerators. A missing entry would
  // still compile and leave an empty label at the end.
  static constexpr std::array<std::string_view, kTaskCount> kLabels = {
      "Pre-flight",
      "CPU single core",
      "CPU all cores",
      "RAM read, write, copy",
      "Disk burst 256 MB",
      "Disk random 4K",
      "Disk 8 GiB sustained",
      "GPU FP32",
      "GPU FP16",
      "GPU matrix multiply",
      "GPU memory copy",
      "FPS Instancing",
      "FPS Overdraw",
      "FPS Lighting",
      "FPS Particles",
      "FPS RT Reflections",
      "FPS RT Shadows",
      "FPS sustained 60 s",
      "CPU sustained 60 s",
      "Memory latency ladder",
      "CPU integer, AES, SHA",
      "Inference INT8 / FP16",
      "Cache latency sweep (test set 4)",
      "LLM modeled prefill / decode (test set 5)",
      "Upload results",
  };
  size_t i = task_index(task);
  return i < kLabels.size() ? kLabels[i] : std::string_view("Unknown task");
}

// The outcome is read from the wording alone, case included, so failure details must keep these
// openings. The blank in "no " keeps a word such as "normal" from matching.
bool detail_reports_failure(std::string_view detail) {
  for (std::string_view prefix : {"did not run", "not completed", "no ", "failed"}) {
    if (detail.starts_with(prefix)) return true;
  }
  return false;
}

std::string progress_line(const ProgressEvent& e) {
  switch (e.kind) {
    case ProgressEvent::Kind::Started:
      return fmt::format("  {}...\n", task_label(e.task));
    case ProgressEvent::Kind::Finished:
      return fmt::format("  {} - {}\n", task_label(e.task), e.detail);
    case ProgressEvent::Kind::Step:
      break;
  }
  return {};
}

std::string elapsed_text(double seconds) {
  // Fractions are cut off, so 59.9 gives "59 s". There is no hour part: 3700 gives "61 min 40 s".
  const auto whole = static_cast<long long>(seconds > 0 ? seconds : 0);
  if (whole < 60) return fmt::format("{} s", whole);
  return fmt::format("{} min {:02} s", whole / 60, whole % 60);
}

std::string step_text(const ProgressEvent& e) {
  if (e.total == 0 || e.detail.find(" of ") != std::string::npos) return e.detail;
  if (e.detail.empty()) return fmt::format("{} of {}", e.done, e.total);
  return fmt::format("{} ({} of {})", e.detail, e.done, e.total);
}

// The pointer holds only until the next insertion into rows_.
TaskRow* TaskLog::find(TaskId task) {
  for (TaskRow& row : rows_) {
    if (row.task == task) return &row;
  }
  return nullptr;
}

void TaskLog::on_started(TaskId task, Clock::time_point now) {
  TaskRow fresh;
  fresh.task = task;
  fresh.started = now;
  // A restarted task loses its old result but keeps its place in the list.
  if (TaskRow* row = find(task)) {
    *row = std::move(fresh);
  } else {
    rows_.insert(rows_.begin(), std::move(fresh));
  }
}

void TaskLog::on_finished(TaskId task, std::string detail, Clock::time_point now) {
  const bool failed = detail_reports_failure(detail);
  if (TaskRow* row = find(task)) {
    // A row that was created by a finish has no start, so its time stays empty.
    row->elapsed.reset();
    if (row->started) row->elapsed = std::chrono::duration<float>(now - *row->started).count();
    row->done = true;
    row->step.clear();
    row->detail = std::move(detail);
    row->failed = failed;
    return;
  }
  TaskRow row;
  row.task = task;
  row.detail = std::move(detail);
  row.done = true;
  row.failed = failed;
  rows_.insert(rows_.begin(), std::move(row));
}

void TaskLog::on_step(TaskId task, std::string text) {
  TaskRow* row = find(task);
  if (row && !row->done) row->step = std::move(text);
}

void TaskLog::apply(const ProgressEvent& e, Clock::time_point now) {
  switch (e.kind) {
    case ProgressEvent::Kind::Started:
      on_started(e.task, now);
      break;
    case ProgressEvent::Kind::Finished:
      on_finished(e.task, e.detail, now);
      break;
    case ProgressEvent::Kind::Step:
      on_step(e.task, step_text(e));
      break;
  }
}

}  // namespace hv
