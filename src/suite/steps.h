#pragma once
// The steps of a run, in run order. Each step reports its own tasks (or has
// the runner report them) and returns its section; a section that cannot be
// measured is absent or keeps its zero values.

#include <optional>
#include <string_view>

#include "core/progress.h"
#include "core/run_report.h"
#include "core/sections.h"
#include "suite/suite_config.h"

namespace hv {

// Tasks 1 and 2.
CpuResult run_cpu_step(ProgressReporter& reporter, const SuiteConfig& config);
// Task 3.
MemoryResult run_memory_step(ProgressReporter& reporter, const SuiteConfig& config);
// The sections of several tasks fill `out` task by task, so that a stop
// (StopRequested, passed on) leaves the figures of the tasks that finished.
// Tasks 4 to 6. The seed text drives the random-offset generator.
void run_disk_step(std::string_view seed_text, ProgressReporter& reporter, const SuiteConfig& config,
                   std::optional<DiskResult>& out);
// Tasks 7 to 10.
void run_gpu_step(ProgressReporter& reporter, const SuiteConfig& config, std::optional<GpuResult>& out);
// Tasks 11 to 17.
void run_fps_step(ProgressReporter& reporter, const SuiteConfig& config, bool present, std::optional<FpsResult>& out);

struct FinishedSections {
  const CpuResult& cpu;
  const MemoryResult& memory;
  const std::optional<DiskResult>& disk;
  const std::optional<GpuResult>& gpu;
  const std::optional<FpsResult>& fps;
};

// Task 23 on a compute context of its own: device read bandwidth, FP16 GEMM
// and the modeled LLM figures.
LlmEstimate run_llm_step(ProgressReporter& reporter, const SuiteConfig& config);

// The extended summaries of the finished sections (zero records without them).
// `copy_hash` of the GPU summary is left to the caller, which owns the seed hash.
GpuTransfer gpu_transfer_from(const std::optional<GpuResult>& gpu);
DiskExtended disk_extended_from(const std::optional<DiskResult>& disk);

// Tasks 18 to 22 when `selected` holds the extended section, task 23 when it
// holds the LLM section, then the kernel statistics and the output hashes of
// whatever ran. Fills `out` task by task, so that a stop keeps the figures of
// the tasks that finished, and adds each section it completes to `measured`.
void run_extended_sets(std::string_view seed_text, const FinishedSections& sections, ProgressReporter& reporter,
                       const SuiteConfig& config, SectionSet selected, ExpandedResults& out, SectionSet& measured);
// Every extended task and the LLM task.
ExpandedResults run_extended_sets(std::string_view seed_text, const FinishedSections& sections,
                                  ProgressReporter& reporter, const SuiteConfig& config);

}  // namespace hv
