// Every worker thread a run asks for refused: the run stops as a value.
#include <gtest/gtest.h>

#include "session/session.h"
#include "suite/run_suite.h"
#include "support/refused_threads.h"
#include "support/scoped_env.h"
#include "support/small_suite_config.h"

namespace hv {
namespace {

using hv::testing::ScopedEnv;

TEST(RefusedThreads, WorkerThreadsThatCannotStartBecomeTaskTexts) {
  // Without a Vulkan driver: the software renderer would want threads of its own.
  ScopedEnv icd("VK_ICD_FILENAMES", "/nonexistent/icd.json");
  ScopedEnv drivers("VK_DRIVER_FILES", "/nonexistent/icd.json");
  std::vector<ProgressEvent> finished;
  ProgressReporter reporter([&](const ProgressEvent& e) {
    if (e.kind == ProgressEvent::Kind::Finished) finished.push_back(e);
  });
  auto detail = [&](TaskId task) {
    for (const ProgressEvent& e : finished) {
      if (e.task == task) return e.detail;
    }
    return std::string("<not finished>");
  };

  testing::refuse_threads = true;
  auto run = run_session(local_seed(), reporter, Presentation::OffScreen, hv::testing::small_suite_config());
  testing::refuse_threads = false;

  ASSERT_TRUE(run) << run.error().message;
  const std::string refused = "failed: could not start a worker thread (";
  EXPECT_TRUE(detail(TaskId::CpuAll).starts_with(refused)) << detail(TaskId::CpuAll);
  EXPECT_TRUE(detail(TaskId::CpuSustained).starts_with(refused)) << detail(TaskId::CpuSustained);
  // The queue-depth batches do their transfers on the run's own thread instead.
  EXPECT_TRUE(run->disk.has_value());
  EXPECT_GT(run->disk->read_q32_iops, 0.0);
  EXPECT_FALSE(detail_reports_failure(detail(TaskId::DiskRandom))) << detail(TaskId::DiskRandom);
  EXPECT_GT(run->cpu.single_rate, 0.0);
}

}  // namespace
}  // namespace hv
