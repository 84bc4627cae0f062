#include "suite/steps.h"

namespace hv {

// Not measured in this build yet: the runner closes tasks 4 to 6.
std::optional<DiskResult> run_disk_step(std::string_view, ProgressReporter&, const SuiteConfig&) {
  return std::nullopt;
}

}  // namespace hv
