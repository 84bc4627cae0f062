#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "bench/disk/measure_disk.h"
#include "bench/disk/offsets.h"
#include "bench/disk/scratch_dir.h"
#include "bench/disk/tasks.h"
#include "core/diagnostics.h"
#include "core/hashes.h"
#include "core/stats.h"
#include "platform/scratch_file.h"

namespace hv {

SampleStat random_summary(std::span<const double, 4> medians, std::span<const double, 5> seconds) {
  SampleStat s = pass_statistics(medians, {});
  s.seconds = 0;
  for (double t : seconds) s.seconds += t;
  return s;
}

namespace disk {
namespace {

using platform::ScratchFile;

constexpr std::byte kFillPattern{0x5A};
constexpr std::byte kMixedWritePattern{0x33};
constexpr size_t kSingleTrailBytes = 16;
constexpr size_t kMixedTrailBytes = 8;

enum class Transfer { read, write };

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

struct JoinAll {
  std::vector<std::thread>& threads;
  ~JoinAll() {
    for (std::thread& t : threads) {
      if (t.joinable()) t.join();
    }
  }
};

// One queue-depth batch: a short-lived thread per transfer, each on a handle
// of its own made just before it starts, so thread start and join are part
// of the measured time.
class QueueBatch {
 public:
  QueueBatch(const ScratchFile& file, Transfer kind, const DiskConfig& config, const std::string& shown)
      : file_(file), kind_(kind), config_(config), shown_(shown), handles_(config.queue_depth) {}

  void run(uint64_t cursor) {
    std::atomic<bool> out_of_memory{false};
    auto transfer = [&](unsigned j, uint64_t offset) {
      // A worker without a handle of its own uses the shared one: its
      // transfer carries its own offset, so the batch keeps its depth.
      const ScratchFile& target = handles_[j].is_open() ? handles_[j] : file_;
      try {
        AlignedBuffer block(kDiskBlockBytes);
        if (kind_ == Transfer::write) {
          std::ranges::fill(block.bytes(), kFillPattern);
          (void)target.write_at(offset, block.bytes());
        } else {
          (void)target.read_at(offset, block.bytes());
        }
      } catch (const AllocationFailure&) {
        out_of_memory = true;
      }
      handles_[j].close();
    };

    {
      std::vector<std::thread> workers;
      // Joined on every way out, so no failure below leaves a thread running.
      JoinAll join_all{workers};
      workers.reserve(config_.queue_depth);
      for (unsigned j = 0; j < config_.queue_depth; ++j) {
        const uint64_t offset = batch_offset(cursor, j, config_.random_file_bytes);
        if (auto own = file_.duplicate()) {
          handles_[j] = std::move(*own);
        } else if (!duplicate_failure_noted_) {
          duplicate_failure_noted_ = true;
          diagnostic(fmt::format("[disk] QD{} handle duplicate failed in {}: {} (workers without one share the open file)",
                                 config_.queue_depth, shown_, own.error()));
        }
        try {
          workers.emplace_back(transfer, j, offset);
        } catch (const std::system_error&) {
          // No thread to be had: the coordinator performs this transfer itself.
          transfer(j, offset);
        }
      }
    }
    if (out_of_memory) throw AllocationFailure(kDiskBlockBytes);
  }

 private:
  const ScratchFile& file_;
  Transfer kind_;
  const DiskConfig& config_;
  const std::string& shown_;
  std::vector<ScratchFile> handles_;
  bool duplicate_failure_noted_ = false;
};

SampleStat queue_depth_test(const ScratchFile& file, Transfer kind, RandomBlocks& blocks, const DiskConfig& config,
                            const std::string& shown) {
  QueueBatch batch(file, kind, config, shown);
  // The warm-up batch leaves the cursor where it is.
  batch.run(blocks.state());
  return timed_windows(config, [&] {
    batch.run(blocks.state());
    blocks.advance_cursor(uint64_t{config.queue_depth} * kDiskBlockBytes);
    return static_cast<double>(config.queue_depth);
  });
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
                                        const DiskConfig& config, const ProgressReporter& progress) {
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
  const SampleStat read_q32 = queue_depth_test(*file, Transfer::read, blocks, config, shown);
  step("queue depth 32 writes", 4);
  const SampleStat write_q32 = queue_depth_test(*file, Transfer::write, blocks, config, shown);
  step("70/30 mix", 5);
  const std::optional<SampleStat> mixed = mixed_test(*file, blocks, trail, config, shown);
  if (!mixed) return std::nullopt;

  RandomOutcome out;
  out.read_q1_iops = read_q1->median;
  out.write_q1_iops = write_q1->median;
  out.read_q32_iops = read_q32.median;
  out.write_q32_iops = write_q32.median;
  out.mixed_mbs = mixed->median / 1e6;
  const double medians[4] = {read_q1->median, write_q1->median, read_q32.median, write_q32.median};
  const double seconds[5] = {read_q1->seconds, write_q1->seconds, read_q32.seconds, write_q32.seconds,
                             mixed->seconds};
  out.random_stat = random_summary(medians, seconds);
  out.random_hash = trail.hex_digest();
  return out;
}

}  // namespace disk
}  // namespace hv
