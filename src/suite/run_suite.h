#pragma once

#include <string>

#include "core/progress.h"
#include "core/run_report.h"
#include "core/sections.h"
#include "suite/suite_config.h"

namespace hv {

// Whether the FPS scenes are shown on screen while they are timed.
enum class Presentation { OffScreen, OnScreen };

// One complete run on the calling thread. Every task 0 to 23 ends with a
// Finished event: exactly one, except the FPS tasks, which may finish once
// per resolution (the last one stands). Tasks of sections outside `sections`
// end "skipped" in run order; tasks a step never reached end "did not run".
// A stop asked for through the reporter ends the run at its next boundary:
// every task that finished keeps its figures (a section cut short keeps a
// record with those of its finished tasks), the chosen tasks that did not
// finish end "stopped" and are listed in `stopped_tasks`, and the report says
// the run was stopped. The processor is watched over pre-flight and each
// section: the parts other work shared are in `shared_processor`.
RunReport run_suite(const RunSeed& seed, ProgressReporter& reporter, Presentation presentation,
                    const SuiteConfig& config = SuiteConfig{}, SectionSet sections = SectionSet::all());

// A seed made without the results server.
RunSeed local_seed();

// The Vulkan device the GPU steps would choose, looked up on an instance of
// its own and released before returning.
struct GpuChoice {
  std::string name;       // "Unknown GPU" when there is no usable device
  bool cpu_type = false;  // a software renderer: the work runs on the processor
  // No driver answered: the loader's own failure; empty otherwise.
  std::string no_driver_detail;
};
GpuChoice probe_gpu();

}  // namespace hv
