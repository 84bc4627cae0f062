// The whole run with the GPU sections wired in, on the real device under the
// validation layer, and without any device.
#include <gtest/gtest.h>

#include "suite/run_suite.h"
#include "support/scoped_env.h"
#include "upload/upload_payload.h"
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

// The driver resets the device at the 20th submission of each compute
// context: with no warm-up time and one dispatch per sample, that is the
// second warm-up of the FP16 kernel, and in test set 5 the second warm-up of
// the 16-token GEMM. Each section stops there; what comes after says why, and
// none of its zeros is sent as a figure without its reason.
TEST_F(RunWithGpu, LostDeviceEndsEachSectionWithItsReason) {
  ScopedEnv index("HV_GPU_INDEX", std::nullopt);
  SuiteConfig config = hv::testing::small_suite_config();
  config.gpu.timing.warmup_seconds = 0;
  config.gpu.timing.min_sample_seconds = 0;
  config.gpu.lose_device_at_submission = 20;
  SectionSet sections = SectionSet::none();
  sections.add(Section::Gpu);
  sections.add(Section::Llm);
  std::array<std::vector<std::string>, kTaskCount> finished;
  ProgressReporter reporter([&](const ProgressEvent& e) {
    if (e.kind == ProgressEvent::Kind::Finished) finished[task_index(e.task)].push_back(e.detail);
  });
  const RunReport report = run_suite(local_seed(), reporter, Presentation::OffScreen, config, sections);

  const std::string reason = "the GPU driver reset the device";
  ASSERT_EQ(finished[task_index(TaskId::GpuFp32)].size(), 1u);
  EXPECT_TRUE(finished[task_index(TaskId::GpuFp32)][0].ends_with(" GFLOP/s"));
  for (TaskId t : {TaskId::GpuFp16, TaskId::GpuMatmul, TaskId::GpuCopy}) {
    EXPECT_EQ(finished[task_index(t)], std::vector<std::string>{"failed: " + reason}) << task_label(t);
  }
  ASSERT_TRUE(report.gpu.has_value());
  EXPECT_GT(report.gpu->fp32.sustained, 0.0);
  EXPECT_EQ(report.gpu->device_failure_reason, reason);
  EXPECT_EQ(report.gpu->matmul.sustained, 0.0);
  EXPECT_EQ(report.gpu->texture_fill_gpixs, 0.0);

  const LlmEstimate& llm = report.expanded.llm;
  ASSERT_EQ(llm.llmPrefillShapes.size(), 2u);
  EXPECT_TRUE(llm.llmPrefillShapes[0].gemmGflops.has_value());
  EXPECT_FALSE(llm.llmPrefillShapes[1].gemmGflops.has_value());
  EXPECT_EQ(llm.llmPrefillShapes[1].method, reason);
  EXPECT_TRUE(llm.llmPrefillToks.has_value());  // the 32-token headline came first

  const UploadPayload payload = build_upload_payload(MachineFacts{}, report);
  std::vector<std::string> unavailable;
  for (const UnavailableTest& u : payload.unavailableTests) {
    if (u.detail == reason) unavailable.push_back(u.test);
  }
  EXPECT_EQ(unavailable,
            (std::vector<std::string>{"fp16", "matmul", "gpuCopy", "gpuHostTransferGBs", "gpuTextureFillGPixs"}));
  EXPECT_FALSE(payload.sectionStatus.gpu);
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
