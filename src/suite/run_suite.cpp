#include "suite/run_suite.h"

#include <chrono>
#include <utility>

#include "bench/gpu/compute_context.h"
#include "core/seed.h"
#include "platform/system.h"
#include "suite/preflight.h"
#include "suite/steps.h"

namespace hv {

RunReport run_suite(const RunSeed& seed, ProgressReporter& reporter, bool present, const SuiteConfig& config) {
  RunReport report;
  reporter.start(TaskId::Preflight);
  report.preflight = run_preflight(config);
  reporter.finish(TaskId::Preflight, preflight_detail(report.preflight));

  // The run clock leaves out pre-flight's background sampling.
  const auto run_start = std::chrono::steady_clock::now();
  report.cpu = run_cpu_step(reporter, config);
  report.memory = run_memory_step(reporter, config);
  report.disk = run_disk_step(seed.seed, reporter, config);
  report.gpu = run_gpu_step(reporter, config);
  report.fps = run_fps_step(reporter, config, present);
  report.expanded = run_extended_sets(
      seed.seed, FinishedSections{report.cpu, report.memory, report.disk, report.gpu, report.fps}, reporter, config);

  for (size_t i = 0; i < kRunTaskCount; ++i) {
    if (!reporter.is_finished(task_from_index(i))) reporter.finish(task_from_index(i), "did not run");
  }
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - run_start).count();
  report.seed = seed;
  return report;
}

RunSeed local_seed() { return make_local_seed(platform::fill_random, platform::system_time_ns); }

GpuChoice probe_gpu() {
  ComputeDeviceProbe probe = probe_compute_device();
  return {std::move(probe.name), probe.cpu_type};
}

}  // namespace hv
