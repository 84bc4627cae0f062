#pragma once
// Sizes, counts and durations of the disk section. The defaults are the
// standard run; tests shrink them. Every size is a multiple of 4096 bytes
// and each file a whole number of its transfers.

#include <chrono>
#include <cstdint>

#include "core/clock.h"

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
  // Transfers (and worker threads) per queue-depth batch.
  unsigned queue_depth = 32;

  uint64_t sustained_transfer_bytes = 8ull << 20;
  uint64_t sustained_total_bytes = 8ull << 30;
  // One throughput curve point per interval.
  Seconds curve_interval{1.0};

  SecondsClock clock = steady_seconds;
};

}  // namespace hv
