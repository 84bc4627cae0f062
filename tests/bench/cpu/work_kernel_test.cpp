#include "bench/cpu/work_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace hv {
namespace {

TEST(WorkKernel, ChecksumsOfFixedBlockCounts) {
  // 0 blocks: the initial state plus the initial accumulator 1.0 as the integer 1.
  EXPECT_EQ(run_work_blocks(0), 0x9E3779B97F4A7C16ull);
  // Computed independently from the kernel's definition.
  EXPECT_EQ(run_work_blocks(1), 0xb2a20676d77125e2ull);
  EXPECT_EQ(run_work_blocks(5), 0xa9e704abab204de9ull);
}

TEST(Calibration, ClampsAndFloors) {
  struct Case {
    double probe_seconds;
    double target_seconds;
    uint64_t blocks;
  };
  const Case cases[] = {
      {0.0, 1.7, 1'700'000},      // no measurable time: the 1e-6 s floor per block
      {0.0, 1e9, 8'000'000},      // no target pushes past the cap
      {128.0, 1.7, 16},           // a very slow processor still gets 16 blocks
      {0.0128, 1.7, 17'000},      // 1e-4 s per block
      {0.0128, 5.0, 50'000},
      {-1.0, 1.7, 1'700'000},     // a clock that went backwards is floored too
      {std::nan(""), 1.7, 16},    // NaN truncates to 0, then the lower bound
  };
  for (const Case& c : cases) {
    EXPECT_EQ(blocks_for_target(c.probe_seconds, c.target_seconds), c.blocks) << c.probe_seconds;
  }
}

TEST(Calibration, SaturatingConversion) {
  EXPECT_EQ(saturating_u64(-1.0), 0u);
  EXPECT_EQ(saturating_u64(std::nan("")), 0u);
  EXPECT_EQ(saturating_u64(1.9), 1u);
  EXPECT_EQ(saturating_u64(18446744073709551616.0), UINT64_MAX);
  EXPECT_EQ(saturating_u64(std::numeric_limits<double>::infinity()), UINT64_MAX);
}

TEST(Calibration, RealProbeStaysInBounds) {
  const uint64_t n = calibrate_work_blocks(0.001);
  EXPECT_GE(n, kMinWorkBlocks);
  EXPECT_LE(n, kMaxWorkBlocks);
}

}  // namespace
}  // namespace hv
