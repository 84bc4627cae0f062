#pragma once
// Sizes, counts and durations of the memory measurements. Defaults are the
// standard run.

#include <cstdint>
#include <string>
#include <vector>

#include "core/clock.h"

namespace hv {

struct RamConfig {
  uint64_t bytes = 0x10000000;  // each of the two buffers, 256 MiB
  int passes = 7;               // per access pattern; the fastest and slowest are trimmed
};

struct TierBuffer {
  std::string tier;
  uint64_t bytes = 0;
};

struct LatencyConfig {
  std::vector<uint64_t> ladder_bytes = {16ull << 10, 64ull << 10, 256ull << 10, 1ull << 20,
                                        4ull << 20,  16ull << 20, 64ull << 20,  256ull << 20};
  std::vector<TierBuffer> tiers = {{"l1", 32ull << 10}, {"l2", 256ull << 10}, {"l3", 8ull << 20}, {"dram", 256ull << 20}};
  double tier_run_seconds = 0.8;
  int tier_runs = 3;
  // The sixteen powers of two from 8 KiB to 256 MiB.
  std::vector<uint64_t> sweep_bytes = [] {
    std::vector<uint64_t> sizes;
    for (uint64_t s = 8ull << 10; s <= 256ull << 20; s *= 2) sizes.push_back(s);
    return sizes;
  }();
  int sweep_passes = 5;
  SecondsClock clock = steady_seconds;
};

}  // namespace hv
