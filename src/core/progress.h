#pragma once
// Tasks of a run, the events a run emits about them, and the task log the
// window keeps from those events.

#include <array>
#include <atomic>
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
  // Step: a running task reached one of its natural boundaries (a scene, a
  // dispatch, a written GiB); it never falls inside a timed window.
  enum class Kind { Started, Finished, Step };
  Kind kind = Kind::Started;
  TaskId task = TaskId::Preflight;
  // Finished: the headline result or why there is none. Step: what the task
  // is on now ("1080p scene 3 of 18").
  std::string detail;
  // Step only, when the task knows its length: `done` of `total` parts.
  uint32_t done = 0;
  uint32_t total = 0;

  static ProgressEvent started(TaskId t) { return {Kind::Started, t, {}}; }
  static ProgressEvent finished(TaskId t, std::string detail) { return {Kind::Finished, t, std::move(detail)}; }
  static ProgressEvent step(TaskId t, std::string text, uint32_t done = 0, uint32_t total = 0) {
    return {Kind::Step, t, std::move(text), done, total};
  }
};

using ProgressSink = std::function<void(const ProgressEvent&)>;

// Thrown by `ProgressReporter::step` and `check_stop` once a stop was asked
// for; the runner catches it and closes the run with what it has. Not an
// std::exception, so that no measurement's own catch takes it for a failure.
struct StopRequested {};

// Set from any thread (a Stop button, an interrupt handler) to end a run at
// its next boundary. Lock-free, so a signal handler may set it.
using StopFlag = std::atomic<bool>;

// Handed to every step that reports progress. `finish` records the flag so
// that the runner can close the tasks a step never reached.
class ProgressReporter {
 public:
  explicit ProgressReporter(ProgressSink sink, const StopFlag* stop = nullptr)
      : sink_(std::move(sink)), stop_(stop) {}

  void start(TaskId task) const { emit(ProgressEvent::started(task)); }
  void finish(TaskId task, std::string detail) {
    finished_[task_index(task)] = true;
    emit(ProgressEvent::finished(task, std::move(detail)));
  }
  // A boundary inside a task: reports it, then ends the run there when a stop
  // was asked for. Call it only where unwinding is safe: no timed window
  // open and no worker thread of the measurement running.
  void step(TaskId task, std::string text, uint32_t done = 0, uint32_t total = 0) const {
    emit(ProgressEvent::step(task, std::move(text), done, total));
    check_stop();
  }
  void check_stop() const {
    if (stop_requested()) throw StopRequested{};
  }
  bool stop_requested() const { return stop_ && stop_->load(std::memory_order_relaxed); }
  // For a reporter that wraps this one's sink and must stop with it.
  const StopFlag* stop_flag() const { return stop_; }
  bool is_finished(TaskId task) const { return finished_[task_index(task)]; }
  void emit(const ProgressEvent& e) const {
    if (sink_) sink_(e);
  }

 private:
  ProgressSink sink_;
  const StopFlag* stop_ = nullptr;
  std::array<bool, kTaskCount> finished_{};
};

// A Finished detail that reports a failure.
bool detail_reports_failure(std::string_view detail);

// The terminal form of an event: "  {label}...\n" or "  {label} - {detail}\n";
// empty for a Step, which has no line of its own in the log.
std::string progress_line(const ProgressEvent& e);

// A running time as both front ends show it: "12 s", "59 s", "1 min 00 s",
// "34 min 25 s" (whole seconds, negative as 0).
std::string elapsed_text(double seconds);

// The step text as shown beside a running task: the text, then " ({done} of
// {total})" when a total is known and the text does not already say it.
std::string step_text(const ProgressEvent& e);

struct TaskRow {
  TaskId task = TaskId::Preflight;
  std::string detail;
  std::string step;  // the latest Step text while the task runs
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
  // A step of a task that has no row yet is dropped: it names no start.
  void on_step(TaskId task, std::string text);
  void apply(const ProgressEvent& e, Clock::time_point now = Clock::now());

  // Newest first.
  const std::vector<TaskRow>& rows() const { return rows_; }

 private:
  TaskRow* find(TaskId task);
  std::vector<TaskRow> rows_;
};

}  // namespace hv
