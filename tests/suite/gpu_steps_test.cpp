// The whole run with the GPU sections wired in, on the real device under the
// validation layer, and without any device.
#include <gtest/gtest.h>

#include "suite/run_suite.h"
#include "support/scoped_env.h"
#include "support/small_suite_config.h"
#include "support/vulkan_validation.h"

namespace hv {
namespace {

using hv::testing::ScopedEnv;
using RunWithGpu = hv::testing::ValidatedGpuTest;

// Keeps a list of details for each task and not just the last one, so a task that finished twice,
// or not at all, can be told from one that finished once.
struct RunRecord {
  RunReport report;
  std::array<std::vector<std::string>, kTaskCount> finished;  // details per task
};

RunRecord run() {
  RunRecord r;
  // The sink writes into r while the suite runs, so r has to exist before the reporter does.
  ProgressReporter reporter([&](const ProgressEvent& e) {
    if (e.kind == ProgressEvent::Kind::Finished) r.finished[task_index(e.task)].push_back(e.detail);
  });
  r.report = run_suite(local_seed(), reporter, Presentation::OffScreen, hv::testing::small_suite_config());
  return r;
}

// The names of the statistics are the only sign of a GPU measurement here, so a new GPU kernel
// must keep the "gpu" prefix to be counted.
bool has_gpu_kernel_stat(const RunReport& report) {
  for (const auto& [name, stat] : report.expanded.kernel_stats) {
    if (name.starts_with("gpu")) return true;
  }
  return false;
}

TEST_F(RunWithGpu, FillsTheGpuSectionAndTestSetFive) {
  // Clears an index set outside the test, which could otherwise name a missing device.
  ScopedEnv index("HV_GPU_INDEX", std::nullopt);
  const RunRecord r = run();
  ASSERT_TRUE(r.report.gpu.has_value());
  EXPECT_EQ(r.report.gpu->backend, "Vulkan");
  for (TaskId t : {TaskId::GpuFp32, TaskId::GpuFp16, TaskId::GpuMatmul, TaskId::GpuCopy, TaskId::Llm}) {
    // Fatal, because the checks below read element 0 of these lists.
    ASSERT_EQ(r.finished[task_index(t)].size(), 1u) << task_label(t);
  }
  EXPECT_TRUE(r.finished[task_index(TaskId::GpuFp32)][0].ends_with(" GFLOP/s"));
  EXPECT_TRUE(r.finished[task_index(TaskId::GpuCopy)][0].ends_with(" GB/s PCIe"));
  // The small read buffer is measured, the 4 GB one is refused by the range check.
  const LlmEstimate& llm = r.report.expanded.llm;
  EXPECT_TRUE(r.finished[task_index(TaskId::Llm)][0].starts_with("modeled: ")) << r.finished[task_index(TaskId::Llm)][0];
  // 64 shifted by 10 is 65536 bytes, the small buffer.
  EXPECT_EQ(llm.llmDecodeBufferBytes, 64u << 10);
  // The refused size stays in the list as a point of its own, with the reason in place of a
  // method.
  ASSERT_EQ(llm.llmDecodePoints.size(), 2u);
  EXPECT_TRUE(llm.llmDecodePoints[1].method.starts_with("4.0 GB read buffer exceeds maxStorageBufferRange"));
  EXPECT_EQ(r.report.expanded.gpu_transfer.bandwidth_gbs, r.report.gpu->host_transfer.sustained);
  EXPECT_TRUE(has_gpu_kernel_stat(r.report));
}

TEST(RunWithoutGpu, NoVulkanDeviceTexts) {
  struct Case {
    const char* name;
    const char* value;
  };
  // An index that names no device, and a loader that finds no driver.
  for (const Case c : {Case{"HV_GPU_INDEX", "9"}, Case{"VK_ICD_FILENAMES", "/nonexistent/icd.json"}}) {
    ScopedEnv env(c.name, c.value);
    // The Vulkan loader prefers VK_DRIVER_FILES to VK_ICD_FILENAMES, so the case without a driver
    // has to set both. The other case clears it, so that only the index is at fault.
    ScopedEnv drivers("VK_DRIVER_FILES", std::string(c.name) == "VK_ICD_FILENAMES"
                                             ? std::optional<std::string>("/nonexistent/icd.json")
                                             : std::nullopt);
    const RunRecord r = run();
    EXPECT_FALSE(r.report.gpu.has_value()) << c.name;
    for (TaskId t : {TaskId::GpuFp32, TaskId::GpuFp16, TaskId::GpuMatmul, TaskId::GpuCopy}) {
      // Comparing the whole list checks the text and also that the task finished just once.
      EXPECT_EQ(r.finished[task_index(t)], std::vector<std::string>{"no Vulkan device"}) << c.name;
    }
    EXPECT_EQ(r.finished[task_index(TaskId::Llm)],
              std::vector<std::string>{"modeled LLM numbers unavailable (no usable Vulkan measurements)"});
    const LlmEstimate& llm = r.report.expanded.llm;
    EXPECT_EQ(llm.llmPrefillUnavailableReason, "no Vulkan compute device was available");
    EXPECT_EQ(llm.llmDecodeUnavailableReason, "");
    EXPECT_EQ(llm.llmMethod, "modeled");
    EXPECT_EQ(r.report.expanded.gpu_transfer.label, "PCIe");
    EXPECT_EQ(r.report.expanded.gpu_transfer.bandwidth_gbs, 0.0);
    EXPECT_FALSE(has_gpu_kernel_stat(r.report));
    // A missing device must not swallow a task: each one of the run still reports its end exactly
    // once.
    for (size_t i = 0; i < kRunTaskCount; ++i) EXPECT_EQ(r.finished[i].size(), 1u) << task_label(task_from_index(i));
  }
}

}  // namespace
}  // namespace hv
