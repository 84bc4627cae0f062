#include <fmt/format.h>

#include <algorithm>

#include "bench/disk/curve.h"
#include "bench/disk/offsets.h"
#include "bench/disk/scratch_dir.h"
#include "bench/disk/tasks.h"
#include "core/diagnostics.h"
#include "core/hashes.h"
#include "core/stats.h"
#include "platform/scratch_file.h"

namespace hv::disk {

std::optional<SustainedOutcome> run_sustained(const std::filesystem::path& dir, const DiskConfig& config,
                                              const ProgressReporter& progress) {
  constexpr uint64_t kGiB = uint64_t(1) << 30;
  const std::string shown = dir.string();
  auto file = platform::create_scratch_file(dir, sequential_file_name());
  if (!file) {
    diagnostic(fmt::format("[disk] sustained write open failed in {}: {}", shown, file.error()));
    return std::nullopt;
  }
  AlignedBuffer buffer(config.sustained_transfer_bytes);
  std::ranges::fill(buffer.bytes(), std::byte{0x5A});
  DataTrail trail;
  ThroughputCurve curve(config.curve_interval.count());

  const double start = config.clock();
  uint64_t total = 0;
  while (total < config.sustained_total_bytes) {
    const auto chunk = buffer.bytes().first(std::min(config.sustained_transfer_bytes, config.sustained_total_bytes - total));
    if (auto w = file->write_all_at(total, chunk); !w) {
      // A full volume ends the test early; what was written before stands.
      diagnostic(fmt::format("[disk] sustained write failed after {} bytes in {}: {}", total, shown, w.error()));
      break;
    }
    trail.feed(chunk.first(std::min<size_t>(chunk.size(), kDiskBlockBytes)));
    trail.feed_u64_le(total);
    const uint64_t before = total;
    total += chunk.size();
    curve.record(config.clock() - start, total);
    if (total / kGiB != before / kGiB) {
      const auto gib = uint32_t(total / kGiB);
      const auto of = uint32_t(config.sustained_total_bytes / kGiB);
      progress.step(TaskId::DiskSustained, fmt::format("{} GiB of {} written", gib, of), gib, of);
    }
  }
  (void)file->flush();
  // The clock stops once the data is on the device. Closing the only handle
  // deletes the file, and freeing the extents of gigabytes (trimming them too
  // on volumes mounted with discard) takes the file system seconds that are
  // no part of writing.
  const double elapsed = std::max(config.clock() - start, kTimeFloorSeconds);
  file->close();

  SustainedOutcome out;
  out.bytes = total;
  out.seconds = elapsed;
  out.mbs = static_cast<double>(total) / elapsed / 1e6;
  out.curve = curve.points();
  out.hash = trail.hex_digest();
  return out;
}

}  // namespace hv::disk
