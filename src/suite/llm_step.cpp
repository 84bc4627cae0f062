#include "suite/steps.h"

namespace hv {

// Not measured in this build yet: the runner closes task 23.
LlmEstimate run_llm_step(ProgressReporter&, const SuiteConfig&) { return {}; }

}  // namespace hv
