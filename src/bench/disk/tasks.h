#pragma once
// The three disk tasks, run by measure_disk in one scratch folder. Each
// creates, uses and drops its own scratch files; a task that cannot go on
// prints its "[disk] ..." line and returns nothing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/disk/disk_config.h"
#include "core/aligned_buffer.h"
#include "core/progress.h"
#include "core/run_report.h"

namespace hv::disk {

struct BurstOutcome {
  Bandwidth write;  // MB/s
  Bandwidth read;   // MB/s; zero when any read pass failed
  bool any_write = false;
};

// `buffer` holds one burst transfer of the burst pattern.
std::optional<BurstOutcome> run_burst(const std::filesystem::path& dir, AlignedBuffer& buffer,
                                      const DiskConfig& config);

struct RandomOutcome {
  double read_q1_iops = 0;
  double write_q1_iops = 0;
  double read_q32_iops = 0;
  double write_q32_iops = 0;
  double mixed_mbs = 0;
  SampleStat random_stat;
  std::string random_hash;
};

// Each of the five tests (queue depth 1 reads and writes, queue depth 32
// reads and writes, the mix) begins with a step of the task, after the last
// one's transfers are all back; a stop asked for ends the test there. A
// queue-depth window in which no transfer succeeded finishes the task with
// its reason.
std::optional<RandomOutcome> run_random(const std::filesystem::path& dir, uint64_t run_seed_value,
                                        const DiskConfig& config, ProgressReporter& progress);

struct SustainedOutcome {
  double mbs = 0;
  uint64_t bytes = 0;
  double seconds = 0;
  std::vector<CurvePoint> curve;
  std::string hash;
};

// Reports each whole GiB written as a step of the sustained task: the write
// is one timed window, and an event per GiB costs it microseconds of
// seconds. A stop there drops the test with its file.
std::optional<SustainedOutcome> run_sustained(const std::filesystem::path& dir, const DiskConfig& config,
                                              const ProgressReporter& progress);

}  // namespace hv::disk
