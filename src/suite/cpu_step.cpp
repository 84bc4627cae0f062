/*
 * Runs the single-core test and then the all-core test, reporting each as a task of its own.
 */
#include "bench/cpu/core_rates.h"
#include "platform/system.h"
#include "suite/steps.h"

namespace hv {

CpuResult run_cpu_step(ProgressReporter& reporter, const SuiteConfig& config) {
  reporter.start(TaskId::CpuSingle);
  CpuResult cpu = measure_single_core(config.cpu);
  reporter.finish(TaskId::CpuSingle, single_core_detail(cpu));

  reporter.start(TaskId::CpuAll);
  // Needs the single-core result first; a failure becomes the task's text, and `cpu` is still
  // returned.
  if (std::optional<std::string> failure = measure_all_cores(cpu, platform::processor_count(), config.cpu)) {
    reporter.finish(TaskId::CpuAll, *failure);
  } else {
    reporter.finish(TaskId::CpuAll, all_cores_detail(cpu));
  }
  return cpu;
}

}  // namespace hv
