#pragma once
// A run record with every section filled and the machine it ran on, for the
// golden tests of the report and the documents.

#include "core/run_report.h"
#include "facts/machine_facts.h"

namespace hv::testing {

MachineFacts sample_facts();
RunReport full_report();
// The same run on a machine where the disk, GPU and FPS sections are absent.
RunReport bare_report();
// The full run on a machine where no Vulkan device answered: no GPU figures,
// every scene failed at each size for that size's reason, no modeled LLM rate.
// Its machine is sample_facts() with the probe's name for no device.
RunReport without_vulkan_report();
MachineFacts without_vulkan_facts();
// The full run stopped before `first_stopped` finished: the tasks before it
// keep their figures (the section it cut short keeps its finished tasks'),
// the rest are zero or absent and read "stopped".
RunReport stopped_report(TaskId first_stopped);

}  // namespace hv::testing
