#include <fmt/format.h>

#include <algorithm>
#include <expected>

#include "bench/disk/measure_disk.h"
#include "bench/disk/offsets.h"
#include "bench/disk/scratch_dir.h"
#include "bench/disk/tasks.h"
#include "core/diagnostics.h"
#include "core/hashes.h"
#include "core/stats.h"
#include "platform/scratch_file.h"
#include "platform/transfer_queue.h"

namespace hv {

SampleStat random_summary(std::span<const double, 4> medians, std::span<const double, 5> seconds) {
  SampleStat s = pass_statistics(medians, {});
  s.seconds = 0;
  for (double t : seconds) s.seconds += t;
  return s;
}

namespace disk {
namespace {

using platform::FileError;
using platform::ScratchFile;

constexpr std::byte kFillPattern{0x5A};
constexpr std::byte kMixedWritePattern{0x33};
constexpr size_t kSingleTrailBytes = 16;
constexpr size_t kMixedTrailBytes = 8;

using Transfer = platform::TransferKind;

struct QueueWindow {
  double transfers = 0;  // finished or refused, counted alike
  unsigned succeeded = 0;
  double seconds = 0;
};

// Time-boxed windows of one sub-test. `op` performs one operation and returns
// the amount it counts; the clock is read only between operations, so the
// operation under way when a window ends still counts.
template <class Op>
SampleStat timed_windows(const DiskConfig& config, Op&& op) {
  std::vector<double> rates;
  std::vector<double> times;
  for (int w = 0; w < config.random_windows; ++w) {
    const double start = config.clock();
    double amount = 0;
    double elapsed = 0;
    while ((elapsed = config.clock() - start) < config.random_window.count()) amount += op();
    rates.push_back(amount / std::max(elapsed, kTimeFloorSeconds));
    times.push_back(elapsed);
  }
  return pass_statistics(rates, times);
}

// One window of the queue-depth test: every slot starts at once, and each
// transfer that finishes is counted and replaced by the next one at once
// while the window is open. The clock is read as each transfer finishes;
// those still in flight when the window ends complete and count, so the
// window lasts until the last of them is back. Failed transfers count as
// the single transfers do, but a window without one that succeeded has no
// rate: its error is the last failure's text.
std::expected<QueueWindow, FileError> queue_window(platform::TransferQueue& queue, RandomBlocks& blocks,
                                                   const DiskConfig& config) {
  const double start = config.clock();
  auto open = [&] { return config.clock() - start < config.random_window.count(); };
  QueueWindow w;
  FileError last_failure;
  // The cursor moves one block per transfer: the offsets of the batches of
  // 32 one after another, without the wait for a whole batch.
  auto start_next = [&](unsigned slot, bool window_open) {
    for (; window_open; window_open = open()) {
      const uint64_t offset = batch_offset(blocks.state(), 0, config.random_file_bytes);
      blocks.advance_cursor(kDiskBlockBytes);
      auto started = queue.start(slot, offset);
      if (started) return;
      ++w.transfers;
      last_failure = started.error();
    }
  };
  for (unsigned slot = 0; slot < queue.depth(); ++slot) start_next(slot, true);
  while (queue.in_flight() > 0) {
    auto done = queue.next_finished();
    if (!done) return std::unexpected(done.error());
    ++w.transfers;
    if (done->bytes) {
      ++w.succeeded;
    } else {
      last_failure = done->bytes.error();
    }
    start_next(done->slot, open());
  }
  w.seconds = config.clock() - start;
  if (w.succeeded == 0) {
    return std::unexpected(last_failure.empty() ? FileError("no transfer finished") : last_failure);
  }
  return w;
}

// The untimed round before the windows: one transfer per slot at the offsets
// of one batch at the cursor, which stays where it is.
std::expected<void, FileError> queue_warm_up(platform::TransferQueue& queue, const RandomBlocks& blocks,
                                             const DiskConfig& config) {
  for (unsigned j = 0; j < queue.depth(); ++j) {
    (void)queue.start(j, batch_offset(blocks.state(), j, config.random_file_bytes));
  }
  while (queue.in_flight() > 0) {
    if (auto done = queue.next_finished(); !done) return std::unexpected(done.error());
  }
  return {};
}

// Queue depth 32: `queue_depth` transfers kept in flight through each window
// on the system's queue. Nothing joins the random trail.
std::expected<SampleStat, FileError> queue_depth_test(const ScratchFile& file, Transfer kind, RandomBlocks& blocks,
                                                      const DiskConfig& config, const std::string& shown) {
  auto opened = config.open_queue(file, kind, config.queue_depth);
  if (!opened) return std::unexpected(opened.error());
  if (!opened->fallback_reason.empty()) {
    diagnostic(fmt::format("[disk] QD{} system queue refused in {}: {} (worker threads keep the transfers in flight)",
                           config.queue_depth, shown, opened->fallback_reason));
  }
  platform::TransferQueue& queue = *opened->queue;
  if (kind == Transfer::write) {
    for (unsigned j = 0; j < queue.depth(); ++j) std::ranges::fill(queue.block(j), kFillPattern);
  }
  if (auto warm = queue_warm_up(queue, blocks, config); !warm) return std::unexpected(warm.error());
  std::vector<double> rates;
  std::vector<double> times;
  for (int w = 0; w < config.random_windows; ++w) {
    auto window = queue_window(queue, blocks, config);
    if (!window) return std::unexpected(window.error());
    rates.push_back(window->transfers / std::max(window->seconds, kTimeFloorSeconds));
    times.push_back(window->seconds);
  }
  return pass_statistics(rates, times);
}

// A queue-depth test without a rate ends the section; the random task says why.
std::nullopt_t queue_depth_failure(ProgressReporter& progress, const char* what, const FileError& error,
                                   const DiskConfig& config, const std::string& shown) {
  diagnostic(fmt::format("[disk] QD{} {} failed in {}: {}", config.queue_depth, what, shown, error));
  progress.finish(TaskId::DiskRandom, fmt::format("failed: queue depth {} {}: {}", config.queue_depth, what, error));
  return std::nullopt;
}

std::optional<ScratchFile> duplicate_for_test(const ScratchFile& file, const std::string& shown) {
  auto handle = file.duplicate();
  if (!handle) {
    diagnostic(fmt::format("[disk] random handle duplicate failed in {}: {}", shown, handle.error()));
    return std::nullopt;
  }
  return std::move(*handle);
}

std::optional<ScratchFile> create_filled_random_file(const std::filesystem::path& dir, const DiskConfig& config,
                                                     const std::string& shown) {
  auto filler = platform::create_scratch_file(dir, random_file_name());
  if (!filler) {
    diagnostic(fmt::format("[disk] random filler open failed in {}: {}", shown, filler.error()));
    return std::nullopt;
  }
  AlignedBuffer block(kDiskBlockBytes);
  std::ranges::fill(block.bytes(), kFillPattern);
  for (uint64_t offset = 0; offset < config.random_file_bytes; offset += kDiskBlockBytes) {
    if (auto w = filler->write_all_at(offset, block.bytes()); !w) {
      diagnostic(fmt::format("[disk] random filler write failed in {}: {}", shown, w.error()));
      return std::nullopt;
    }
  }
  (void)filler->flush();
  // The reopened file is a second handle on the unnamed file.
  auto file = filler->duplicate();
  if (!file) {
    diagnostic(fmt::format("[disk] random O_RDWR open failed in {}: {}", shown, file.error()));
    return std::nullopt;
  }
  return std::move(*file);
}

// Queue depth 1 on a handle of its own: one untimed transfer, then windows
// of one transfer at a time. The first bytes of each transfer join the
// trail; a read's only as far as it got.
std::optional<SampleStat> queue_depth_one(const ScratchFile& file, Transfer kind, RandomBlocks& blocks,
                                          AlignedBuffer& buffer, DataTrail& trail, const DiskConfig& config,
                                          const std::string& shown) {
  std::optional<ScratchFile> handle = duplicate_for_test(file, shown);
  if (!handle) return std::nullopt;
  if (kind == Transfer::read) {
    (void)handle->read_at(blocks.next_offset(), buffer.bytes());
    return timed_windows(config, [&] {
      auto n = handle->read_at(blocks.next_offset(), buffer.bytes());
      if (n && *n > 0) trail.feed(buffer.bytes().first(std::min(*n, kSingleTrailBytes)));
      return 1.0;
    });
  }
  (void)handle->write_at(blocks.next_offset(), buffer.bytes());
  return timed_windows(config, [&] {
    (void)handle->write_at(blocks.next_offset(), buffer.bytes());
    trail.feed(buffer.bytes().first(kSingleTrailBytes));
    return 1.0;
  });
}

// Reads and writes mixed by the generator's state, three writes in ten, in
// bytes per second; an untimed transfer first, chosen by the state's parity.
std::optional<SampleStat> mixed_test(const ScratchFile& file, RandomBlocks& blocks, DataTrail& trail,
                                     const DiskConfig& config, const std::string& shown) {
  std::optional<ScratchFile> mixer = duplicate_for_test(file, shown);
  if (!mixer) return std::nullopt;
  // Both blocks are aligned like every other buffer: an unaligned one would
  // make each cache-bypassing transfer fail, and the mix would count failures.
  AlignedBuffer read_block(kDiskBlockBytes);
  AlignedBuffer write_block(kDiskBlockBytes);
  std::ranges::fill(write_block.bytes(), kMixedWritePattern);
  {
    const uint64_t offset = blocks.next_offset();
    if (blocks.state() % 2 == 1) {
      (void)mixer->read_at(offset, read_block.bytes());
    } else {
      (void)mixer->write_at(offset, write_block.bytes());
    }
  }
  return timed_windows(config, [&] {
    const uint64_t offset = blocks.next_offset();
    if (blocks.state() % 10 > 6) {
      (void)mixer->write_at(offset, write_block.bytes());
    } else {
      std::ranges::fill(read_block.bytes(), std::byte{0});
      auto n = mixer->read_at(offset, read_block.bytes());
      if (n && *n > 0) trail.feed(read_block.bytes().first(std::min(*n, kMixedTrailBytes)));
    }
    return static_cast<double>(kDiskBlockBytes);
  });
}

}  // namespace

std::optional<RandomOutcome> run_random(const std::filesystem::path& dir, uint64_t run_seed_value,
                                        const DiskConfig& config, ProgressReporter& progress) {
  const std::string shown = dir.string();
  std::optional<ScratchFile> file = create_filled_random_file(dir, config, shown);
  if (!file) return std::nullopt;

  AlignedBuffer shared(kDiskBlockBytes);
  std::ranges::fill(shared.bytes(), kFillPattern);
  RandomBlocks blocks(run_seed_value, config.random_file_bytes);
  DataTrail trail;

  auto step = [&](const char* text, uint32_t number) { progress.step(TaskId::DiskRandom, text, number, 5); };
  step("queue depth 1 reads", 1);
  const std::optional<SampleStat> read_q1 =
      queue_depth_one(*file, Transfer::read, blocks, shared, trail, config, shown);
  if (!read_q1) return std::nullopt;
  step("queue depth 1 writes", 2);
  const std::optional<SampleStat> write_q1 =
      queue_depth_one(*file, Transfer::write, blocks, shared, trail, config, shown);
  if (!write_q1) return std::nullopt;
  step("queue depth 32 reads", 3);
  const std::expected<SampleStat, FileError> read_q32 = queue_depth_test(*file, Transfer::read, blocks, config, shown);
  if (!read_q32) return queue_depth_failure(progress, "reads", read_q32.error(), config, shown);
  step("queue depth 32 writes", 4);
  const std::expected<SampleStat, FileError> write_q32 =
      queue_depth_test(*file, Transfer::write, blocks, config, shown);
  if (!write_q32) return queue_depth_failure(progress, "writes", write_q32.error(), config, shown);
  step("70/30 mix", 5);
  const std::optional<SampleStat> mixed = mixed_test(*file, blocks, trail, config, shown);
  if (!mixed) return std::nullopt;

  RandomOutcome out;
  out.read_q1_iops = read_q1->median;
  out.write_q1_iops = write_q1->median;
  out.read_q32_iops = read_q32->median;
  out.write_q32_iops = write_q32->median;
  out.mixed_mbs = mixed->median / 1e6;
  const double medians[4] = {read_q1->median, write_q1->median, read_q32->median, write_q32->median};
  const double seconds[5] = {read_q1->seconds, write_q1->seconds, read_q32->seconds, write_q32->seconds,
                             mixed->seconds};
  out.random_stat = random_summary(medians, seconds);
  out.random_hash = trail.hex_digest();
  return out;
}

}  // namespace disk
}  // namespace hv
