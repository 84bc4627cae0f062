/*
 * Copies figures from finished GPU and disk results into the smaller records of the expanded
 * report, measuring nothing itself.
 */
#include "core/stats.h"
#include "suite/steps.h"

namespace hv {

GpuTransfer gpu_transfer_from(const std::optional<GpuResult>& gpu) {
  GpuTransfer t;
  // Set with or without a GPU result; only the two rates depend on one.
  t.label = "PCIe";
  t.unified_memory = false;
  if (gpu) {
    t.bandwidth_gbs = gpu->host_transfer.sustained;
    t.texture_fill_gpixs = gpu->texture_fill_gpixs;
  }
  return t;
}

namespace {

// Keeps median, spread and seconds, and flags a spread strictly above the limit; one equal to it
// is not flagged.
KernelStat without_rates(const SampleStat& s) {
  return {s.median, s.spread_percent, s.seconds, s.spread_percent > kSpreadLimitPercent};
}

}  // namespace

DiskExtended disk_extended_from(const std::optional<DiskResult>& disk) {
  DiskExtended x;
  // Without a disk result the record goes back with its initial values, hashes included.
  if (!disk) return x;
  x.read_q1_iops = disk->read_q1_iops;
  x.write_q1_iops = disk->write_q1_iops;
  x.read_q32_iops = disk->read_q32_iops;
  x.write_q32_iops = disk->write_q32_iops;
  x.mixed70_read30_write_mbs = disk->mixed70_read30_write_mbs;
  x.sequential_write_mbs = disk->sequential_write_mbs;
  x.sequential_curve = disk->sequential_curve;
  x.unbuffered = disk->unbuffered;
  x.random_stat = without_rates(disk->random_stat);
  x.sequential_stat = without_rates(disk->sequential_stat);
  x.random_hash = disk->random_hash;
  x.sequential_hash = disk->sequential_hash;
  return x;
}

}  // namespace hv
