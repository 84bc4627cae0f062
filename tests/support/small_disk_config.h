#pragma once
// A disk section that runs in well under a second: small files, short windows.

#include <chrono>

#include "bench/disk/disk_config.h"

namespace hv::testing {

inline DiskConfig small_disk_config() {
  using namespace std::chrono_literals;
  DiskConfig c;
  c.min_free_bytes = 1 << 20;
  c.burst_transfer_bytes = 256 << 10;
  c.burst_file_bytes = 1 << 20;
  c.random_file_bytes = 1 << 20;
  c.random_window = 10ms;
  c.sustained_transfer_bytes = 256 << 10;
  c.sustained_total_bytes = 2 << 20;
  c.curve_interval = 5ms;
  return c;
}

}  // namespace hv::testing
