/*
 * Turns the seed text into a number and hands it to the disk measurement, which does the
 * reporting.
 */
#include "bench/disk/measure_disk.h"
#include "bench/disk/offsets.h"
#include "suite/steps.h"

namespace hv {

std::optional<DiskResult> run_disk_step(std::string_view seed_text, ProgressReporter& reporter,
                                        const SuiteConfig& config) {
  return measure_disk(reporter, run_seed_value(seed_text), config.disk);
}

}  // namespace hv
