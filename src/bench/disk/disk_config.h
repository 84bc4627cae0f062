#pragma once
// Sizes, counts and durations of the disk section. The defaults are the
// standard run; tests shrink them. Every size is a multiple of 4096 bytes
// and each file a whole number of its transfers.

#include <chrono>
#include <cstdint>

#include "core/clock.h"
#include "platform/transfer_queue.h"

namespace hv {

struct DiskConfig {
  using Seconds = std::chrono::duration<double>;

  // A scratch folder qualifies when its volume has at least this much
  // available: room for the sustained file and a margin.
  uint64_t min_free_bytes = 9ull << 30;

  uint64_t burst_transfer_bytes = 8ull << 20;
  uint64_t burst_file_bytes = 256ull << 20;
  int burst_passes = 4;

  uint64_t random_file_bytes = 64ull << 20;
  Seconds random_window{1.7};
  int random_windows = 3;
  // Transfers kept in flight by the queue-depth tests.
  unsigned queue_depth = 32;
  // Where they are kept: the system's queue, worker threads where it is refused.
  platform::QueueOpener open_queue = platform::open_transfer_queue;

  uint64_t sustained_transfer_bytes = 8ull << 20;
  uint64_t sustained_total_bytes = 8ull << 30;
  // One throughput curve point per interval.
  Seconds curve_interval{1.0};

  SecondsClock clock = steady_seconds;
};

}  // namespace hv
