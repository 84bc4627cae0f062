#pragma once
// The disk section (tasks 4 to 6): a burst test, a random 4 KiB test and a
// sustained write, one after another in the chosen scratch folder, with the
// operating system's cache bypassed.

#include <cstdint>
#include <optional>
#include <span>

#include "bench/disk/disk_config.h"
#include "core/progress.h"
#include "core/run_report.h"

namespace hv {

// Reports tasks 4 to 6 itself. Nothing when the section cannot complete: no
// scratch folder (tasks say so), or a file that cannot be opened or filled
// (a "[disk] ..." line says why; the runner closes the open tasks). An
// exhausted heap throws AllocationFailure; no scratch file outlives it.
std::optional<DiskResult> measure_disk(ProgressReporter& reporter, uint64_t run_seed_value, const DiskConfig& config);
// The same into `out`, test by test: when a stop unwinds it (StopRequested
// from the reporter), `out` holds the tests that finished, the others zero.
void measure_disk(ProgressReporter& reporter, uint64_t run_seed_value, const DiskConfig& config,
                  std::optional<DiskResult>& out);

// The burst figures in MB/s from the times of the passes that counted
// (trimmed here), `bytes_per_pass` bytes each.
Bandwidth burst_bandwidth(std::span<const double> pass_times, uint64_t bytes_per_pass);

// `random_stat`: the medians of QD1 read, QD1 write, QD32 read and QD32 write
// as its rates, and the time of all five random sub-tests (the mix last).
SampleStat random_summary(std::span<const double, 4> medians, std::span<const double, 5> seconds);

}  // namespace hv
