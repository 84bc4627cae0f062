/*
 * Checks how progress travels from a running task to its display. ProgressReporter turns start,
 * step and finish calls into ProgressEvent values and hands them to a callback; progress_line
 * renders an event as terminal text, and TaskLog folds events into rows with a state, a detail and
 * an elapsed time. Where a duration matters, the tests pass in made-up time points, so nothing
 * sleeps and the results are exact. A reporter can also hold a pointer to a stop flag, through
 * which an exception ends the run.
 */
#include "core/progress.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

using namespace std::chrono_literals;

TEST(TaskLabels, FixedTexts) {
  EXPECT_EQ(task_label(TaskId::Preflight), "Pre-flight");
  EXPECT_EQ(task_label(TaskId::DiskSustained), "Disk 8 GiB sustained");
  EXPECT_EQ(task_label(TaskId::Llm), "LLM modeled prefill / decode (test set 5)");
  EXPECT_EQ(task_label(TaskId::Upload), "Upload results");
}

TEST(ProgressLine, TerminalForms) {
  EXPECT_EQ(progress_line(ProgressEvent::started(TaskId::CpuSingle)), "  CPU single core...\n");
  EXPECT_EQ(progress_line(ProgressEvent::finished(TaskId::CpuSingle, "12.3 Mwork/s")),
            "  CPU single core - 12.3 Mwork/s\n");
  // Steps have no line of their own: a file or a pipe gets what it got before.
  EXPECT_EQ(progress_line(ProgressEvent::step(TaskId::FpsInstancing, "1080p scene 1 of 18", 1, 18)), "");
}

TEST(ProgressStep, TextAndElapsedForms) {
  struct Case {
    ProgressEvent event;
    std::string text;
  };
  // The count is added in brackets only where the text does not already hold it: "point 3 of 16"
  // stays as it is, while "FP16 GEMM" gains "(2 of 7)". With no text the count stands alone, and
  // with no count the text does.
  const Case cases[] = {
      {ProgressEvent::step(TaskId::CacheSweep, "point 3 of 16", 3, 16), "point 3 of 16"},
      {ProgressEvent::step(TaskId::Llm, "FP16 GEMM", 2, 7), "FP16 GEMM (2 of 7)"},
      {ProgressEvent::step(TaskId::Llm, "", 2, 7), "2 of 7"},
      {ProgressEvent::step(TaskId::DiskSustained, "flushing"), "flushing"},
  };
  for (const Case& c : cases) EXPECT_EQ(step_text(c.event), c.text);

  // Seconds are cut, not rounded, and a negative time counts as zero. 2065.4 s is 34 * 60 = 2040
  // plus 25, and there is no hour unit, so 7200 s reads as 120 minutes.
  const std::pair<double, const char*> elapsed[] = {
      {-1.0, "0 s"}, {0.0, "0 s"}, {59.99, "59 s"}, {60.0, "1 min 00 s"}, {2065.4, "34 min 25 s"}, {7200, "120 min 00 s"},
  };
  for (const auto& [seconds, text] : elapsed) EXPECT_EQ(elapsed_text(seconds), text) << seconds;
}

TEST(TaskLog, StepsBelongToTheRunningRowOnly) {
  const auto t0 = TaskLog::Clock::time_point{};
  TaskLog log;
  // A step with no row names no start: nothing appears.
  log.apply(ProgressEvent::step(TaskId::FpsOverdraw, "1080p scene 2 of 18", 2, 18), t0);
  EXPECT_TRUE(log.rows().empty());

  log.apply(ProgressEvent::started(TaskId::FpsOverdraw), t0);
  log.apply(ProgressEvent::step(TaskId::FpsOverdraw, "1080p scene 2 of 18", 2, 18), t0 + 1s);
  EXPECT_EQ(log.rows()[0].step, "1080p scene 2 of 18");
  log.apply(ProgressEvent::finished(TaskId::FpsOverdraw, "1080p: 90.0 fps"), t0 + 2s);
  EXPECT_EQ(log.rows()[0].step, "");
  // A late step of a finished task does not bring the row back to life.
  log.apply(ProgressEvent::step(TaskId::FpsOverdraw, "1440p scene 8 of 18", 8, 18), t0 + 3s);
  EXPECT_EQ(log.rows()[0].step, "");
  EXPECT_TRUE(log.rows()[0].done);
}

TEST(TaskLog, FailureRuleIsCaseSensitivePrefix) {
  struct Case {
    const char* detail;
    bool failed;
  };
  // "none" begins with the same two letters as "no FP16 support" but is no failure, so matching a
  // bare "no" would be too broad. An empty detail is no failure either.
  const Case cases[] = {
      {"did not run", true},
      {"not completed: timeout", true},
      {"no FP16 support on this device", true},
      {"failed: 500", true},
      {"0 GFLOP/s", false},
      {"No device", false},
      {"none", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(detail_reports_failure(c.detail), c.failed) << c.detail;
}

TEST(TaskLog, RowsNewestFirstWithElapsed) {
  TaskLog log;
  const auto t0 = TaskLog::Clock::time_point{} + 100s;
  log.on_started(TaskId::CpuSingle, t0);
  log.on_started(TaskId::CpuAll, t0 + 1s);
  log.on_finished(TaskId::CpuSingle, "12.3 Mwork/s", t0 + 2500ms);
  ASSERT_EQ(log.rows().size(), 2u);
  // The task started last sits at index 0, which has pushed the first one down to index 1.
  // Finishing a task does not move its row.
  EXPECT_EQ(log.rows()[0].task, TaskId::CpuAll);
  const TaskRow& single = log.rows()[1];
  EXPECT_TRUE(single.done);
  EXPECT_FALSE(single.failed);
  ASSERT_TRUE(single.elapsed.has_value());
  EXPECT_FLOAT_EQ(*single.elapsed, 2.5f);
  EXPECT_FALSE(log.rows()[0].done);
}

TEST(TaskLog, FinishedWithoutStartHasNoElapsed) {
  TaskLog log;
  // A finish with no earlier start still adds a row, already done. There is nothing to measure
  // from, so started and elapsed stay empty instead of becoming zero.
  log.on_finished(TaskId::GpuFp32, "no Vulkan device");
  ASSERT_EQ(log.rows().size(), 1u);
  EXPECT_TRUE(log.rows()[0].done);
  EXPECT_TRUE(log.rows()[0].failed);
  EXPECT_FALSE(log.rows()[0].elapsed.has_value());
  EXPECT_FALSE(log.rows()[0].started.has_value());
}

TEST(TaskLog, RestartResetsTheRowInPlace) {
  TaskLog log;
  const auto t0 = TaskLog::Clock::time_point{} + 10s;
  log.on_started(TaskId::Ram, t0);
  log.on_finished(TaskId::Ram, "failed: x", t0 + 1s);
  log.on_started(TaskId::Preflight, t0 + 2s);
  log.apply(ProgressEvent::started(TaskId::Ram), t0 + 3s);
  ASSERT_EQ(log.rows().size(), 2u);
  // Ram started first and sits below Preflight. Its restart reuses that row instead of adding a
  // third or moving it to the top, and clears what the failed run left behind.
  const TaskRow& ram = log.rows()[1];
  EXPECT_EQ(ram.task, TaskId::Ram);
  EXPECT_FALSE(ram.done);
  EXPECT_FALSE(ram.failed);
  EXPECT_TRUE(ram.detail.empty());
  EXPECT_FALSE(ram.elapsed.has_value());
  EXPECT_EQ(ram.started, t0 + 3s);
}

TEST(ProgressReporter, FinishSetsFlagAndForwards) {
  std::vector<ProgressEvent> seen;
  ProgressReporter r([&](const ProgressEvent& e) { seen.push_back(e); });
  r.start(TaskId::Ram);
  EXPECT_FALSE(r.is_finished(TaskId::Ram));
  r.finish(TaskId::Ram, "1.0 GB/s read, 1.0 write, 1.0 copy");
  EXPECT_TRUE(r.is_finished(TaskId::Ram));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].kind, ProgressEvent::Kind::Finished);
}

TEST(ProgressReporter, StepEndsTheRunOnlyOnceAStopIsAsked) {
  std::vector<ProgressEvent> seen;
  StopFlag stop{false};
  ProgressReporter r([&](const ProgressEvent& e) { seen.push_back(e); }, &stop);
  EXPECT_NO_THROW(r.step(TaskId::CpuSustained, "window 1 of 12", 1, 12));
  EXPECT_NO_THROW(r.check_stop());
  stop = true;
  // The step is still reported: the front end sees where the run ended.
  EXPECT_THROW(r.step(TaskId::CpuSustained, "window 2 of 12", 2, 12), StopRequested);
  EXPECT_THROW(r.check_stop(), StopRequested);
  // Two events from two step calls: check_stop throws without reporting anything.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].detail, "window 2 of 12");
  // Without a flag nothing ever stops.
  ProgressReporter unstoppable([](const ProgressEvent&) {});
  EXPECT_NO_THROW(unstoppable.step(TaskId::Llm, "read buffer 1 of 2", 1, 2));
}

}  // namespace
}  // namespace hv
