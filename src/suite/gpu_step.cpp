#include "suite/steps.h"

namespace hv {

// Not measured in this build yet: the runner closes tasks 7 to 10.
std::optional<GpuResult> run_gpu_step(ProgressReporter&, const SuiteConfig&) { return std::nullopt; }

}  // namespace hv
