#include "suite/steps.h"

namespace hv {

// Not measured in this build yet: the runner closes task 3.
MemoryResult run_memory_step(ProgressReporter&, const SuiteConfig&) { return {}; }

}  // namespace hv
