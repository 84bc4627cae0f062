#include "suite/run_suite.h"

#include <chrono>
#include <utility>

#include "bench/gpu/compute_context.h"
#include "core/seed.h"
#include "platform/system.h"
#include "suite/preflight.h"
#include "suite/steps.h"

namespace hv {
namespace {

void close_skipped(ProgressReporter& reporter, Section section) {
  for (size_t i = 0; i < kRunTaskCount; ++i) {
    const TaskId task = task_from_index(i);
    if (section_of(task) == section && !reporter.is_finished(task)) reporter.finish(task, "skipped");
  }
}

// Fills the report section by section, so that a stop keeps what was measured.
void run_sections(RunReport& report, const RunSeed& seed, ProgressReporter& reporter, Presentation presentation,
                  const SuiteConfig& config, SectionSet sections) {
  // Runs `step` when its section is selected and checks for a stop after it.
  auto section = [&](Section s, auto&& step) {
    reporter.check_stop();
    if (sections.contains(s)) {
      step();
      report.measured.add(s);
    } else {
      close_skipped(reporter, s);
    }
  };
  section(Section::Cpu, [&] { report.cpu = run_cpu_step(reporter, config); });
  section(Section::Memory, [&] { report.memory = run_memory_step(reporter, config); });
  section(Section::Disk, [&] { report.disk = run_disk_step(seed.seed, reporter, config); });
  section(Section::Gpu, [&] { report.gpu = run_gpu_step(reporter, config); });
  section(Section::Fps, [&] { report.fps = run_fps_step(reporter, config, presentation == Presentation::OnScreen); });
  reporter.check_stop();
  // The extended tasks come before the LLM task: skipped ones close in that order.
  if (!sections.contains(Section::Extended)) close_skipped(reporter, Section::Extended);
  // The extended sets mark their own sections as they end them.
  run_extended_sets(seed.seed,
                    FinishedSections{report.cpu, report.memory, report.disk, report.gpu, report.fps}, reporter,
                    config, sections, report.expanded, report.measured);
  if (!sections.contains(Section::Llm)) close_skipped(reporter, Section::Llm);
}

}  // namespace

RunReport run_suite(const RunSeed& seed, ProgressReporter& reporter, Presentation presentation,
                    const SuiteConfig& config, SectionSet sections) {
  RunReport report;
  report.sections = sections;
  report.measured = SectionSet::none();
  reporter.start(TaskId::Preflight);
  report.preflight = run_preflight(config);
  reporter.finish(TaskId::Preflight, preflight_detail(report.preflight));

  // The run clock leaves out pre-flight's background sampling.
  const auto run_start = std::chrono::steady_clock::now();
  try {
    run_sections(report, seed, reporter, presentation, config, sections);
  } catch (const StopRequested&) {
    // Whatever the stopped step held (files, a device context) was released
    // on the way here.
    report.stopped = true;
  }

  const char* unreached = report.stopped ? "stopped" : "did not run";
  for (size_t i = 0; i < kRunTaskCount; ++i) {
    if (!reporter.is_finished(task_from_index(i))) reporter.finish(task_from_index(i), unreached);
  }
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - run_start).count();
  report.seed = seed;
  return report;
}

RunSeed local_seed() { return make_local_seed(platform::fill_random, platform::system_time_ns); }

GpuChoice probe_gpu() {
  ComputeDeviceProbe probe = probe_compute_device();
  return {std::move(probe.name), probe.cpu_type, std::move(probe.no_driver_detail)};
}

}  // namespace hv
