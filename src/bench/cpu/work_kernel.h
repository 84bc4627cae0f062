#pragma once
// The unit of CPU work: one step of a serial xorshift chain feeding a serial
// floating-point accumulator. Both chains are latency bound, so one call
// measures what one core does, not how wide it is.

#include <cstdint>

namespace hv {

inline constexpr uint64_t kWorkUnitsPerBlock = 1024;
inline constexpr uint64_t kCalibrationProbeBlocks = 128;
inline constexpr uint64_t kMinWorkBlocks = 16;
inline constexpr uint64_t kMaxWorkBlocks = 8'000'000;

// Runs blocks * 1024 work units on the calling thread; 0 blocks give
// 0x9E3779B97F4A7C16.
uint64_t run_work_blocks(uint64_t blocks);
// The same chain from another nonzero start, for work whose result a seed
// fixes; run_work_blocks is this from 0x9E3779B97F4A7C15.
uint64_t run_work_blocks_from(uint64_t state, uint64_t blocks);

// The block count for a target duration when 128 blocks took probe_seconds:
// the per-block time is floored at 1e-6 s and the count clamped to 16 ..
// 8,000,000.
uint64_t blocks_for_target(double probe_seconds, double target_seconds);

// Times a 128-block probe on the calling thread and sizes one call to last
// about target_seconds.
uint64_t calibrate_work_blocks(double target_seconds);

// Truncation toward zero into 64 bits with saturation: negative and NaN give 0.
uint64_t saturating_u64(double v);

}  // namespace hv
