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

}  // namespace hv::testing
