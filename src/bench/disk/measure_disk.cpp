#include "bench/disk/measure_disk.h"

#include <fmt/format.h>

#include <algorithm>

#include "bench/disk/scratch_dir.h"
#include "bench/disk/tasks.h"
#include "core/diagnostics.h"

namespace hv {
namespace {

// The message names the sustained file's size, not the margin on top of it.
constexpr int kQuotedFreeGiB = 8;
constexpr std::byte kBurstPattern{0xA5};
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

}  // namespace

void measure_disk(ProgressReporter& reporter, uint64_t run_seed_value, const DiskConfig& config,
                  std::optional<DiskResult>& out) {
  out.reset();
  reporter.start(TaskId::DiskBurst);
  AlignedBuffer burst_buffer(config.burst_transfer_bytes);
  std::ranges::fill(burst_buffer.bytes(), kBurstPattern);

  const std::optional<std::filesystem::path> dir = select_scratch_dir(config.min_free_bytes);
  if (!dir) {
    diagnostic(fmt::format("[disk] no scratch directory with {} GiB free and O_DIRECT support", kQuotedFreeGiB));
    for (TaskId t : {TaskId::DiskBurst, TaskId::DiskRandom, TaskId::DiskSustained}) {
      reporter.finish(t, "no writable temp folder");
    }
    return;
  }

  const std::optional<disk::BurstOutcome> burst = disk::run_burst(*dir, burst_buffer, config);
  if (!burst) return;
  if (!burst->any_write) {
    reporter.finish(TaskId::DiskBurst, "write failed");
    return;
  }
  reporter.finish(TaskId::DiskBurst,
                  fmt::format("{:.0f} MB/s write, {:.0f} MB/s read", burst->write.sustained, burst->read.sustained));
  // Filled test by test: a stop keeps the tests that finished. A test that
  // fails still drops the section.
  DiskResult& d = out.emplace();
  d.file_mb = config.burst_file_bytes >> 20;
  d.write = burst->write;
  d.read = burst->read;
  d.unbuffered = true;
  d.dir = dir->string();

  reporter.check_stop();
  reporter.start(TaskId::DiskRandom);
  const std::optional<disk::RandomOutcome> random = disk::run_random(*dir, run_seed_value, config, reporter);
  if (!random) {
    out.reset();
    return;
  }
  reporter.finish(TaskId::DiskRandom,
                  fmt::format("{:.0f}k IOPS read QD32, {:.0f}k write, {:.0f} MB/s mixed", random->read_q32_iops / 1000,
                              random->write_q32_iops / 1000, random->mixed_mbs));
  d.read_q1_iops = random->read_q1_iops;
  d.write_q1_iops = random->write_q1_iops;
  d.read_q32_iops = random->read_q32_iops;
  d.write_q32_iops = random->write_q32_iops;
  d.mixed70_read30_write_mbs = random->mixed_mbs;
  d.random_stat = random->random_stat;
  d.random_hash = random->random_hash;

  reporter.check_stop();
  reporter.start(TaskId::DiskSustained);
  std::optional<disk::SustainedOutcome> sustained = disk::run_sustained(*dir, config, reporter);
  if (!sustained) {
    out.reset();
    return;
  }
  reporter.finish(TaskId::DiskSustained, fmt::format("{:.0f} MB/s, {:.1f} GiB written", sustained->mbs,
                                                     static_cast<double>(sustained->bytes) / kGiB));
  d.sequential_write_mbs = sustained->mbs;
  d.sequential_curve = std::move(sustained->curve);
  d.sequential_stat = {sustained->mbs, 0.0, sustained->seconds, {sustained->mbs}};
  d.sequential_hash = std::move(sustained->hash);
}

std::optional<DiskResult> measure_disk(ProgressReporter& reporter, uint64_t run_seed_value, const DiskConfig& config) {
  std::optional<DiskResult> out;
  measure_disk(reporter, run_seed_value, config, out);
  return out;
}

}  // namespace hv
