#pragma once
// The memory hierarchy from one core: dependent-load latency over a ladder of
// working sets, the rate of touching cache lines in buffers sized for each
// cache tier, and a finer latency sweep. Every visiting order comes from the
// seed, so it is the same on every machine for the same seed.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/memory/memory_config.h"
#include "core/hashes.h"
#include "core/progress.h"
#include "core/run_report.h"

namespace hv {

inline constexpr std::string_view kSweepMethod = "random pointer chase, single-cycle permutation, mean of 5 passes";

// "l1" up to 128 KiB, "l2" up to 4 MiB, "l3" up to 64 MiB, "dram" above.
std::string_view ladder_tier(uint64_t bytes);

// Fisher-Yates from the top over 0 .. m-1, seeded with S + h.
void ladder_order(std::span<uint64_t> order, uint64_t seed);
// Sattolo from the top over 0 .. m-1, seeded with m * 8 + 0x9E3779B97F4A7C15 * h (1 if that is 0).
void sweep_order(std::span<uint32_t> order, uint64_t seed);
uint64_t sweep_seed(uint64_t entries, uint64_t h);

// next[order[i-1]] = order[i], and the last entry leads back to the first: one
// cycle through every entry.
void link_cycle(std::span<const uint64_t> order, std::span<uint64_t> next);
void link_cycle(std::span<const uint32_t> order, std::span<uint64_t> next);

// p = start, then `steps` times p = next[p] (at least once); the final p.
uint64_t pointer_chase(std::span<const uint64_t> next, uint64_t steps, uint64_t start);

uint64_t ladder_timed_steps(uint64_t entries);
uint64_t sweep_steps(uint64_t entries);

// Each feeds the memory trail: the ladder's latencies, then the tiers' medians.
std::vector<LatencyPoint> measure_latency_ladder(uint64_t h, DataTrail& trail, const LatencyConfig& config);
std::vector<CacheTier> measure_cache_tiers(uint64_t h, DataTrail& trail, const LatencyConfig& config);

// Ladder and tiers with the RAM section's sustained rates and the output hash.
MemoryDetail measure_memory_detail(uint64_t h, const MemoryResult& ram, const LatencyConfig& config);
// With `progress`, each size ends with a step of the sweep task.
CacheLatency measure_cache_sweep(uint64_t h, const LatencyConfig& config, const ProgressReporter* progress = nullptr);

std::string memory_detail_text(const MemoryDetail& detail);
std::string cache_sweep_text(const CacheLatency& sweep);

}  // namespace hv
