#pragma once
// Tasks of a run, the events a run emits about them, and the task log the
// window keeps from those events.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

enum class TaskId : uint8_t {
  Preflight = 0,
  CpuSingle = 1,
  CpuAll = 2,
  Ram = 3,
  DiskBurst = 4,
  DiskRandom = 5,
  DiskSustained = 6,
  GpuFp32 = 7,
  GpuFp16 = 8,
  GpuMatmul = 9,
  GpuCopy = 10,
  FpsInstancing = 11,
  FpsOverdraw = 12,
  FpsLighting = 13,
  FpsParticles = 14,
  FpsRtReflections = 15,
  FpsRtShadows = 16,
  FpsSustained = 17,
  CpuSustained = 18,
  MemoryLadder = 19,
  CpuPack = 20,
  Inference = 21,
  CacheSweep = 22,
  Llm = 23,
  Upload = 24,
};

inline constexpr size_t kTaskCount = 25;
// Tasks 0 to 23 belong to the run; 24 is reported by the caller afterwards.
inline constexpr size_t kRunTaskCount = 24;

std::string_view task_label(TaskId task);
constexpr TaskId task_from_index(size_t i) { return static_cast<TaskId>(i); }
constexpr size_t task_index(TaskId t) { return static_cast<size_t>(t); }

struct ProgressEvent {
  enum class Kind { Started, Finished };
  Kind kind = Kind::Started;
  TaskId task = TaskId::Preflight;
  std::string detail;  // Finished only: the headline result or why there is none

  static ProgressEvent started(TaskId t) { return {Kind::Started, t, {}}; }
  static ProgressEvent finished(TaskId t, std::string detail) { return {Kind::Finished, t, std::move(detail)}; }
};

using ProgressSink = std::function<void(const ProgressEvent&)>;

// Handed to every step that reports progress. `finish` records the flag so
// that the runner can close the tasks a step never reached.
class ProgressReporter {
 public:
  explicit ProgressReporter(ProgressSink sink) : sink_(std::move(sink)) {}

  void start(TaskId task) const { emit(ProgressEvent::started(task)); }
  void finish(TaskId task, std::string detail) {
    finished_[task_index(task)] = true;
    emit(ProgressEvent::finished(task, std::move(detail)));
  }
  bool is_finished(TaskId task) const { return finished_[task_index(task)]; }
  void emit(const ProgressEvent& e) const {
    if (sink_) sink_(e);
  }

 private:
  ProgressSink sink_;
  std::array<bool, kTaskCount> finished_{};
};

// A Finished detail that reports a failure.
bool detail_reports_failure(std::string_view detail);

// The terminal form of an event: "  {label}...\n" or "  {label} - {detail}\n".
std::string progress_line(const ProgressEvent& e);

struct TaskRow {
  TaskId task = TaskId::Preflight;
  std::string detail;
  std::optional<std::chrono::steady_clock::time_point> started;
  std::optional<float> elapsed;  // seconds from Started to Finished
  bool done = false;
  bool failed = false;
};

class TaskLog {
 public:
  using Clock = std::chrono::steady_clock;

  void on_started(TaskId task, Clock::time_point now = Clock::now());
  void on_finished(TaskId task, std::string detail, Clock::time_point now = Clock::now());
  void apply(const ProgressEvent& e, Clock::time_point now = Clock::now());

  // Newest first.
  const std::vector<TaskRow>& rows() const { return rows_; }

 private:
  TaskRow* find(TaskId task);
  std::vector<TaskRow> rows_;
};

}  // namespace hv
