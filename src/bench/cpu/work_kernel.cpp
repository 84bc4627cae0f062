#include "bench/cpu/work_kernel.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "bench/cpu/barrier.h"

namespace hv {

uint64_t saturating_u64(double v) {
  if (!(v > 0)) return 0;  // negative, zero and NaN
  // The bound is 2^64, which a double holds exactly; casting that value or a larger one to
  // uint64_t would be undefined.
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(v);
}

namespace {

// Inlined into both callers, so that the timed kernel's code is what it was
// before the seeded form existed.
[[gnu::always_inline]] inline uint64_t work_chain(uint64_t state, uint64_t blocks) {
  double acc = 1.0;
  for (uint64_t b = 0; b < blocks; ++b) {
    for (uint64_t i = 0; i < kWorkUnitsPerBlock; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      acc = acc * 1.0000001 + static_cast<double>(state & 0xFFFF) * 0x1p-16;
    }
    acc = std::sqrt(acc) + 1.0;
  }
  return state + saturating_u64(std::round(acc));
}

}  // namespace

uint64_t run_work_blocks(uint64_t blocks) { return work_chain(0x9E3779B97F4A7C15ull, blocks); }

uint64_t run_work_blocks_from(uint64_t state, uint64_t blocks) { return work_chain(state, blocks); }

uint64_t blocks_for_target(double probe_seconds, double target_seconds) {
  const double per_block = probe_seconds / static_cast<double>(kCalibrationProbeBlocks);
  const double divisor = std::max(per_block, 1e-6);
  const uint64_t n = saturating_u64(target_seconds / divisor);
  return std::min(std::max(n, kMinWorkBlocks), kMaxWorkBlocks);
}

uint64_t calibrate_work_blocks(double target_seconds) {
  const auto t0 = std::chrono::steady_clock::now();
  keep_alive(run_work_blocks(kCalibrationProbeBlocks));
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return blocks_for_target(t, target_seconds);
}

}  // namespace hv
