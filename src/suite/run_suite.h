#pragma once

#include "core/progress.h"
#include "core/run_report.h"
#include "suite/suite_config.h"

namespace hv {

// One complete run on the calling thread. Every task 0 to 23 ends with a
// Finished event: exactly one, except the FPS tasks, which may finish once
// per resolution (the last one stands); tasks a step never reached end "did
// not run".
RunReport run_suite(const RunSeed& seed, ProgressReporter& reporter, bool present,
                    const SuiteConfig& config = SuiteConfig{});

// A seed made without the results server.
RunSeed local_seed();

}  // namespace hv
