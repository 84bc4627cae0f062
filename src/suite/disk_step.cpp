#include "bench/disk/measure_disk.h"
#include "bench/disk/offsets.h"
#include "suite/steps.h"

namespace hv {

void run_disk_step(std::string_view seed_text, ProgressReporter& reporter, const SuiteConfig& config,
                   std::optional<DiskResult>& out) {
  measure_disk(reporter, run_seed_value(seed_text), config.disk, out);
}

}  // namespace hv
