#include "suite/steps.h"

namespace hv {

// Not measured in this build yet: the runner closes tasks 11 to 17.
std::optional<FpsResult> run_fps_step(ProgressReporter&, const SuiteConfig&, bool) { return std::nullopt; }

}  // namespace hv
