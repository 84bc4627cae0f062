// How samples are submitted, from warm-up times: dispatches per sample and
// the row blocks of a long matrix multiply. The times are those of the
// devices the rules were written for (a millisecond FP32 dispatch on a
// discrete card, seconds of GEMM on a slow integrated GPU).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "bench/gpu/sample_plan.h"

namespace hv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(DispatchSeconds, ShortestPerDispatchTimeOfUsableWarmups) {
  struct Case {
    std::vector<WarmupTime> warmups;
    std::optional<double> seconds;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{{1, 0.001}}, 0.001},
      // The first warm-up carries the round trip and the idle clocks.
      {{{1, 0.0011}, {19, 0.0105}, {38, 0.0201}}, 0.0201 / 38},
      {{{1, 0.5}, {1, 0.4}, {1, 0.45}}, 0.4},
      {{{1, 0.0}, {1, -1.0}, {1, kNaN}, {1, kInf}, {0, 0.5}}, std::nullopt},
      {{{1, kNaN}, {4, 0.02}}, 0.005},
  };
  for (const Case& c : cases) {
    const std::optional<double> got = dispatch_seconds(c.warmups);
    ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.warmups.size();
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.seconds);
    }
  }
}

TEST(RepeatsPerSample, FewestDispatchesThatLastTheLeastSampleTime) {
  struct Case {
    std::optional<double> dispatch_seconds;
    uint32_t repeats;
  };
  const Case cases[] = {
      {std::nullopt, 1},
      {0.5, 1},       // the software device's FP32 dispatch
      {0.020, 1},     // exactly the least sample time
      {0.0199, 2},
      {0.0074, 3},    // a device copy on the software device with many cores
      {0.001, 20},    // an FP32 dispatch on a discrete card
      {0.0003, 67},   // a copy or fill on a discrete card: 66.7 rounds up
      {20e-6, 1000},
      {1e-12, kMaxRepeats},
      {0.0, 1},
      {-0.001, 1},
      {kNaN, 1},
      {kInf, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(repeats_per_sample(c.dispatch_seconds, kMinSampleSeconds), c.repeats)
        << c.dispatch_seconds.value_or(-99);
  }
  EXPECT_EQ(repeats_per_sample(0.001, 0.002), 2u);  // a test's shorter sample
}

// Each case lists the block sizes; the blocks must follow one another from row 0.
TEST(RowBlocks, EqualBlocksUnderTheBound) {
  struct Case {
    uint32_t rows;
    std::optional<double> seconds_per_row;
    std::vector<uint32_t> sizes;
  };
  auto repeat = [](size_t n, uint32_t size) { return std::vector<uint32_t>(n, size); };
  auto join = [](std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {256, std::nullopt, repeat(256, 1)},  // nothing has run yet
      {256, kNaN, repeat(256, 1)},
      {256, 0.045, repeat(128, 2)},          // M = 4096 in 11.5 s
      {256, 7.0 / 256, join(repeat(84, 3), repeat(2, 2))},  // 7 s on a slow integrated GPU
      {32, 0.045, repeat(16, 2)},            // M = 512 in 1.4 s
      {256, 1e-5, {256}},                    // a 2.6 ms dispatch on a discrete card
      {256, 100e-3 / 256, {256}},            // exactly at the bound
      {64, 0.2, repeat(64, 1)},              // one row alone is past the bound
      {10, 0.03, {3, 3, 2, 2}},
      {256, 0.0, {256}},
      {1, std::nullopt, {1}},
      {0, 0.01, {}},
  };
  for (const Case& c : cases) {
    const std::vector<RowBlock> blocks = row_blocks(c.rows, c.seconds_per_row, kMaxBlockSeconds);
    std::vector<uint32_t> sizes;
    uint32_t next = 0;
    for (const RowBlock& b : blocks) {
      EXPECT_EQ(b.first_row, next) << c.rows << " rows";
      next += b.rows;
      sizes.push_back(b.rows);
    }
    EXPECT_EQ(sizes, c.sizes) << c.rows << " rows at " << c.seconds_per_row.value_or(-1) << " s";
    EXPECT_EQ(next, c.rows);
  }
  EXPECT_EQ(row_blocks(8, 0.0, 0.0).size(), 8u);  // 0 / 0: one row each, never a division by zero
}

TEST(PlanSamples, RepeatsShortDispatchesAndCutsLongMatrixMultiplies) {
  struct Case {
    const char* what;
    std::vector<WarmupTime> warmups;
    uint32_t rows;
    uint32_t repeats;
    size_t blocks;  // 0: the whole grid in one submission
  };
  const Case cases[] = {
      {"first FP32 warm-up", {}, 0, 1, 0},
      {"first GEMM warm-up", {}, 256, 1, 256},
      {"FP32 on the software device", {{1, 0.18}, {1, 0.17}}, 0, 1, 0},
      {"copy on the software device, many cores", {{1, 0.0074}}, 0, 3, 0},
      {"FP32 on a discrete card", {{1, 0.0012}, {17, 0.0172}}, 0, 20, 0},
      {"FP32 matrix multiply on a discrete card", {{1, 0.0005}}, 64, 40, 0},
      {"FP32 matrix multiply of 0.15 s", {{1, 0.15}}, 64, 1, 2},
      {"M = 4096 GEMM of 11.5 s", {{1, 11.5}}, 256, 1, 128},
      {"M = 4096 GEMM on a fast card", {{1, 0.03}}, 256, 1, 0},
      {"M = 4096 GEMM on a slow integrated GPU", {{1, 7.0}}, 256, 1, 86},
  };
  for (const Case& c : cases) {
    const SamplePlan plan = plan_samples(c.warmups, c.rows, SampleTiming{});
    EXPECT_EQ(plan.repeats, c.repeats) << c.what;
    EXPECT_EQ(plan.blocks.size(), c.blocks) << c.what;
  }
}

}  // namespace
}  // namespace hv
