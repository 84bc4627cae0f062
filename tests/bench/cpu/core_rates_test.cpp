/*
 * Checks how the times of repeated passes become rates, spreads and a speedup, and that real
 * measurements fill the same record. The single-core step has to come first, because the all-core
 * step builds on the block count and the single-core figures it leaves in the record. A block is
 * 1024 work units, so 1000 blocks are 1,024,000 units, and rates are in millions of units per
 * second.
 */
#include "bench/cpu/core_rates.h"

#include <gtest/gtest.h>

#include "bench/cpu/work_kernel.h"

namespace hv {
namespace {

TEST(CoreRates, SingleCoreFigures) {
  CpuResult cpu;
  // The median is 1.5 and the spread is the range over the median, (2.0 - 1.0) / 1.5, or about
  // 66.7 %. The first sample is 1.024 / 2.0 = 0.512.
  const double times[] = {2.0, 1.0, 1.5};
  fill_single_core(cpu, 1000, times);
  EXPECT_EQ(cpu.blocks, 1000u);
  EXPECT_EQ(cpu.work_units, 1'024'000u);
  EXPECT_DOUBLE_EQ(cpu.single_best, 1.5);  // the median, not the fastest
  EXPECT_DOUBLE_EQ(cpu.single_rate, 1'024'000 / 1.5 / 1e6);
  EXPECT_DOUBLE_EQ(cpu.single_spread_percent, 1.0 / 1.5 * 100);
  ASSERT_EQ(cpu.single_samples.size(), 3u);  // in run order
  EXPECT_DOUBLE_EQ(cpu.single_samples[0], 0.512);
  EXPECT_DOUBLE_EQ(cpu.single_samples[1], 1.024);
}

TEST(CoreRates, AllCoreFiguresAndSpeedup) {
  CpuResult cpu;
  const double single[] = {1.0, 1.0, 1.0};
  fill_single_core(cpu, 1000, single);
  // Each of the 4 workers does the full single-core amount, so with a median of 1.1 the speedup is
  // 4 x 1.0 / 1.1, about 3.64.
  const double multi[] = {1.1, 1.0, 1.2};
  fill_all_cores(cpu, 4, multi);
  EXPECT_EQ(cpu.workers, 4u);
  EXPECT_DOUBLE_EQ(cpu.multi_elapsed, 1.1);
  EXPECT_DOUBLE_EQ(cpu.multi_rate, 4 * 1'024'000 / 1.1 / 1e6);
  EXPECT_DOUBLE_EQ(cpu.speedup, 4 / 1.1);
  EXPECT_NEAR(cpu.speedup, cpu.multi_rate / cpu.single_rate, 1e-12);
  // Compared with a tolerance because 1.2 - 1.0 in doubles is not exactly 0.2.
  EXPECT_NEAR(cpu.multi_spread_percent, 0.2 / 1.1 * 100, 1e-9);
  EXPECT_DOUBLE_EQ(cpu.multi_samples[2], 4 * 1.024 / 1.2);
}

TEST(CoreRates, ZeroTimesStayFinite) {
  CpuResult cpu;
  const double zeros[] = {0.0, 0.0, 0.0};
  fill_single_core(cpu, 16, zeros);
  // A time of zero is counted as 1e-9 s, which keeps the division finite.
  EXPECT_DOUBLE_EQ(cpu.single_rate, 16 * 1024 / 1e-9 / 1e6);
  EXPECT_EQ(cpu.single_spread_percent, 0.0);
  EXPECT_DOUBLE_EQ(cpu.single_samples[0], 16 * 1024 / 1e-9 / 1e6);
  fill_all_cores(cpu, 2, zeros);
  EXPECT_DOUBLE_EQ(cpu.multi_rate, 2 * 16 * 1024 / 1e-9 / 1e6);
  EXPECT_EQ(cpu.multi_spread_percent, 0.0);
}

TEST(CoreRates, WorkersEachRunTheKernel) {
  std::vector<std::thread> pool;
  std::vector<uint64_t> checksums(3, 0);
  // No value means no error. The length of checksums sets the number of workers, here three, and
  // each must get the result of a direct call.
  EXPECT_FALSE(run_work_on_threads(2, checksums, pool).has_value());
  for (uint64_t c : checksums) EXPECT_EQ(c, run_work_blocks(2));
  EXPECT_TRUE(pool.empty());
}

TEST(CoreRates, MeasuredRunsFillTheRecord) {
  CpuBurstConfig config;
  // A very short target keeps the test quick, yet the block count must not fall below its minimum.
  config.target_seconds = 0.001;
  CpuResult cpu = measure_single_core(config);
  EXPECT_GE(cpu.blocks, kMinWorkBlocks);
  EXPECT_EQ(cpu.single_samples.size(), 3u);
  EXPECT_GT(cpu.single_rate, 0.0);
  EXPECT_FALSE(measure_all_cores(cpu, 0, config).has_value());
  EXPECT_EQ(cpu.workers, 1u);  // no processors reported: one worker
  EXPECT_EQ(cpu.multi_samples.size(), 3u);
}

TEST(CoreRates, TaskTexts) {
  CpuResult cpu;
  cpu.single_rate = 312.34;
  cpu.multi_rate = 620.6;
  cpu.workers = 2;
  cpu.speedup = 1.987;
  EXPECT_EQ(single_core_detail(cpu), "312.3 Mwork/s");
  EXPECT_EQ(all_cores_detail(cpu), "621 Mwork/s on 2 threads, 1.99x");
}

}  // namespace
}  // namespace hv
