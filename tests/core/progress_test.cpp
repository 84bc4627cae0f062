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
}

TEST(TaskLog, FailureRuleIsCaseSensitivePrefix) {
  struct Case {
    const char* detail;
    bool failed;
  };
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

}  // namespace
}  // namespace hv
