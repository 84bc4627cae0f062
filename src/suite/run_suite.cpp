#include "suite/run_suite.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "bench/gpu/compute_context.h"
#include "core/seed.h"
#include "core/shared_processor.h"
#include "platform/system.h"
#include "suite/preflight.h"
#include "suite/processor_watch.h"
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
  ProcessorWatch watch(config);
  // Runs `step` watching who else used the processor meanwhile; a stop keeps
  // the reading for what was measured.
  auto watched = [&](std::string_view during, auto&& step) {
    watch.begin();
    try {
      step();
    } catch (const StopRequested&) {
      watch.end(during, report.shared_processor);
      throw;
    }
    watch.end(during, report.shared_processor);
  };
  // Runs `step` when its section is selected and checks for a stop after it.
  auto section = [&](Section s, auto&& step) {
    reporter.check_stop();
    if (sections.contains(s)) {
      watched(section_name(s), step);
      report.measured.add(s);
    } else {
      close_skipped(reporter, s);
    }
  };
  section(Section::Cpu, [&] { report.cpu = run_cpu_step(reporter, config); });
  section(Section::Memory, [&] { report.memory = run_memory_step(reporter, config); });
  section(Section::Disk, [&] { run_disk_step(seed.seed, reporter, config, report.disk); });
  section(Section::Gpu, [&] { run_gpu_step(reporter, config, report.gpu); });
  section(Section::Fps, [&] { run_fps_step(reporter, config, presentation == Presentation::OnScreen, report.fps); });
  reporter.check_stop();
  // The extended tasks come before the LLM task: skipped ones close in that order.
  if (!sections.contains(Section::Extended)) close_skipped(reporter, Section::Extended);
  // The extended sets mark their own sections as they end them.
  auto extended = [&] {
    run_extended_sets(seed.seed,
                      FinishedSections{report.cpu, report.memory, report.disk, report.gpu, report.fps}, reporter,
                      config, sections, report.expanded, report.measured);
  };
  if (sections.contains(Section::Extended)) {
    watched(section_name(Section::Extended), extended);
  } else if (sections.contains(Section::Llm)) {
    watched(section_name(Section::Llm), extended);
  } else {
    extended();  // the summaries of what ran
  }
  if (!sections.contains(Section::Llm)) close_skipped(reporter, Section::Llm);
}

// After a stop: a section none of whose tasks finished has no record, and
// the summaries the extended step makes at its end are made from the
// sections that have one (a stop inside that step leaves them unmade).
void keep_finished_tasks(RunReport& report) {
  auto any_finished = [&](Section s) {
    for (size_t i = 0; i < kRunTaskCount; ++i) {
      const TaskId t = task_from_index(i);
      if (section_of(t) == s && std::find(report.stopped_tasks.begin(), report.stopped_tasks.end(), t) ==
                                    report.stopped_tasks.end()) {
        return true;
      }
    }
    return false;
  };
  if (!any_finished(Section::Disk)) report.disk.reset();
  if (!any_finished(Section::Gpu)) report.gpu.reset();
  if (!any_finished(Section::Fps)) report.fps.reset();
  report.expanded.disk_extended = disk_extended_from(report.disk);
  report.expanded.gpu_transfer = gpu_transfer_from(report.gpu);
}

}  // namespace

RunReport run_suite(const RunSeed& seed, ProgressReporter& reporter, Presentation presentation,
                    const SuiteConfig& config, SectionSet sections) {
  RunReport report;
  report.sections = sections;
  report.measured = SectionSet::none();
  reporter.start(TaskId::Preflight);
  ProcessorWatch watch(config);
  watch.begin();
  report.preflight = run_preflight(config);
  watch.end(kDuringPreflight, report.shared_processor);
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

  for (size_t i = 0; i < kRunTaskCount; ++i) {
    const TaskId task = task_from_index(i);
    if (reporter.is_finished(task)) continue;
    const std::optional<Section> s = section_of(task);
    if (!report.stopped) {
      reporter.finish(task, "did not run");
    } else if (s && !sections.contains(*s)) {
      reporter.finish(task, "skipped");
    } else {
      reporter.finish(task, "stopped");
      report.stopped_tasks.push_back(task);
    }
  }
  if (report.stopped) keep_finished_tasks(report);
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
