#include <fmt/format.h>

#include "bench/disk/measure_disk.h"
#include "bench/disk/scratch_dir.h"
#include "bench/disk/tasks.h"
#include "core/diagnostics.h"
#include "core/stats.h"
#include "platform/scratch_file.h"

namespace hv {

Bandwidth burst_bandwidth(std::span<const double> pass_times, uint64_t bytes_per_pass) {
  const std::vector<double> trimmed = trim_samples(pass_times);
  Bandwidth b = bandwidth_from_times(static_cast<double>(bytes_per_pass), trimmed, 1.0);
  // GB/s to MB/s; the spread is a ratio and stays.
  b.sustained *= 1000.0;
  b.peak *= 1000.0;
  return b;
}

namespace disk {

std::optional<BurstOutcome> run_burst(const std::filesystem::path& dir, AlignedBuffer& buffer,
                                      const DiskConfig& config) {
  const std::string shown = dir.string();
  const uint64_t file_bytes = config.burst_file_bytes;
  const uint64_t transfer = config.burst_transfer_bytes;
  // Reads land in the same buffer; they bring back the pattern just written.
  const std::span<std::byte> chunk = buffer.bytes().first(transfer);

  std::vector<double> write_times;
  std::vector<double> read_times;
  bool reads_failed = false;
  for (int pass = 0; pass < config.burst_passes; ++pass) {
    auto writer = platform::create_scratch_file(dir, burst_file_name());
    if (!writer) {
      diagnostic(fmt::format("[disk] burst write open failed in {}: {}", shown, writer.error()));
      return std::nullopt;
    }
    const double write_start = config.clock();
    bool written = true;
    for (uint64_t offset = 0; offset < file_bytes && written; offset += transfer) {
      written = writer->write_all_at(offset, chunk).has_value();
    }
    if (written) written = writer->flush().has_value();
    const double write_seconds = config.clock() - write_start;
    if (written && write_seconds > 0) write_times.push_back(write_seconds);

    // The file has no name to reopen it by: the reading handle is a second
    // handle on it, and the writing one closes as it would before a reopen.
    auto reader = writer->duplicate();
    writer->close();
    if (!reader) {
      diagnostic(fmt::format("[disk] burst read open failed in {}: {}", shown, reader.error()));
      reads_failed = true;
      break;
    }
    const double read_start = config.clock();
    uint64_t arrived = 0;
    while (arrived < file_bytes) {
      auto n = reader->read_at(arrived, chunk);
      if (!n || *n == 0) break;
      if (*n % 512 != 0) {
        reads_failed = true;
        break;
      }
      arrived += *n;
    }
    const double read_seconds = config.clock() - read_start;
    if (arrived == file_bytes && read_seconds > 0) {
      read_times.push_back(read_seconds);
    } else {
      reads_failed = true;
    }
    // Closing the last handle deletes the file.
  }

  BurstOutcome out;
  out.any_write = !write_times.empty();
  if (!out.any_write) return out;
  out.write = burst_bandwidth(write_times, file_bytes);
  if (!reads_failed && !read_times.empty()) out.read = burst_bandwidth(read_times, file_bytes);
  return out;
}

}  // namespace disk
}  // namespace hv
