#include "suite/steps.h"

namespace hv {

// Not measured in this build yet: the runner closes tasks 1 and 2.
CpuResult run_cpu_step(ProgressReporter&, const SuiteConfig&) { return {}; }

}  // namespace hv
