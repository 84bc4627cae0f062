/*
 * Tests the memory latency benchmark from its pure helpers up to whole measurements. A seeded
 * shuffle gives a visiting order, link_cycle turns it into a next-index table, and pointer_chase
 * walks that table. Timings from a real clock vary, so those tests check only labels, signs and
 * hashes rebuilt from the reported points; a stepping clock makes one full run predictable to the
 * last bit.
 */
#include "bench/memory/latency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <numeric>
#include <vector>

#include "support/reference_digest.h"

namespace hv {
namespace {

// Upper limits are inclusive: each one is tried at its exact size and one byte above, where the
// next tier must begin.
TEST(Latency, TierLabelsBySize) {
  struct Case {
    uint64_t bytes;
    const char* tier;
  };
  const Case cases[] = {
      {16 << 10, "l1"},          {128 << 10, "l1"},         {(128 << 10) + 1, "l2"},
      {4 << 20, "l2"},           {(4 << 20) + 1, "l3"},     {64ull << 20, "l3"},
      {(64ull << 20) + 1, "dram"}, {256ull << 20, "dram"},
  };
  for (const Case& c : cases) EXPECT_EQ(ladder_tier(c.bytes), c.tier) << c.bytes;
}

// Arguments are counts of 8-byte entries. Both rules take four steps per entry within limits:
// 131072 entries give 524288, while 65536 would give 262144 and is raised to 500000, and 524288
// would give 2097152 and is cut to 2000000.
TEST(Latency, StepCounts) {
  EXPECT_EQ(ladder_timed_steps(2048), 100'000u);  // 16 KiB: below the floor
  EXPECT_EQ(ladder_timed_steps(33'554'432), 2'000'000u);
  EXPECT_EQ(sweep_steps(1024), 500'000u);  // 8 KiB
  EXPECT_EQ(sweep_steps(65'536), 500'000u);  // 512 KiB
  EXPECT_EQ(sweep_steps(131'072), 524'288u);
  EXPECT_EQ(sweep_steps(262'144), 1'048'576u);
  EXPECT_EQ(sweep_steps(524'288), 2'000'000u);
}

TEST(Latency, VisitingOrdersFromTheSeed) {
  // Expected orders computed independently from the shuffle definitions.
  std::vector<uint64_t> ladder(16);
  // 128 is the table size in bytes, 16 entries of 8, added to the run seed; the cycle test below
  // forms 8000 + 99 the same way for 1000 entries.
  ladder_order(ladder, 128 + 12345);
  EXPECT_EQ(ladder, (std::vector<uint64_t>{9, 15, 12, 5, 11, 7, 13, 2, 10, 1, 4, 3, 14, 6, 0, 8}));

  EXPECT_EQ(sweep_seed(16, 12345), 0xa12ce22b4ed9912dull);
  std::vector<uint32_t> sweep(16);
  sweep_order(sweep, sweep_seed(16, 12345));
  EXPECT_EQ(sweep, (std::vector<uint32_t>{5, 8, 10, 2, 3, 9, 11, 4, 12, 13, 0, 14, 6, 15, 7, 1}));

  // A seed that lands on 0 would stall the generator.
  EXPECT_EQ(sweep_seed(16, 1206418463581954432ull), 1u);
}

TEST(Latency, NextTableIsOneCycleThroughEveryEntry) {
  const size_t m = 1000;
  std::vector<uint64_t> order(m);
  ladder_order(order, 8000 + 99);
  std::vector<uint64_t> next(m);
  link_cycle(order, next);
  std::vector<bool> seen(m, false);
  uint64_t p = 0;
  for (size_t i = 0; i < m; ++i) {
    // An early revisit would mean a shorter loop, and a chase would then touch only part of the
    // buffer and report the latency of a smaller one.
    ASSERT_FALSE(seen[p]) << "entry revisited after " << i << " steps";
    seen[p] = true;
    p = next[p];
  }
  EXPECT_EQ(p, 0u);
  EXPECT_EQ(pointer_chase(next, m, 0), 0u);

  std::vector<uint32_t> sweep(m);
  sweep_order(sweep, sweep_seed(m, 7));
  // Reuses the table from the ladder order. The new order covers each index once, so link_cycle
  // overwrites every old link.
  link_cycle(sweep, next);
  EXPECT_EQ(pointer_chase(next, m, 5), 5u);
  // One step short of the full cycle must end elsewhere, which shows that the step count is exact.
  EXPECT_NE(pointer_chase(next, m - 1, 5), 5u);
}

// The table runs 0, 1, 2 and back to 0. A request for zero steps still takes one, and five steps
// from 0 end at 5 mod 3 = 2.
TEST(Latency, ChaseTakesAtLeastOneStep) {
  const std::vector<uint64_t> next = {1, 2, 0};
  EXPECT_EQ(pointer_chase(next, 0, 0), 1u);
  EXPECT_EQ(pointer_chase(next, 1, 0), 1u);
  EXPECT_EQ(pointer_chase(next, 5, 0), 2u);
}

LatencyConfig small_config() {
  LatencyConfig c;
  c.ladder_bytes = {16 << 10, 256 << 10};
  c.tiers = {{"l1", 32 << 10}, {"l3", 1 << 20}};
  c.tier_run_seconds = 0.002;
  c.sweep_bytes = {8 << 10, 16 << 10};
  return c;
}

TEST(Latency, LadderAndTiersWithASmallConfig) {
  MemoryResult ram;
  ram.read.sustained = 20;
  ram.write.sustained = 12;
  ram.copy.sustained = 15;
  MemoryDetail d = measure_memory_detail(5, ram, small_config());
  EXPECT_EQ(d.read, 20);
  EXPECT_EQ(d.write, 12);
  EXPECT_EQ(d.copy, 15);
  ASSERT_EQ(d.latency.size(), 2u);
  EXPECT_EQ(d.latency[1].block_bytes, 256u << 10);
  EXPECT_EQ(d.latency[1].tier, "l2");
  EXPECT_GT(d.latency[0].latency_ns, 0.0);
  ASSERT_EQ(d.cache_tiers.size(), 2u);
  // The tier name comes from the config and not from the size: ladder_tier would call this 1 MiB
  // buffer l2.
  EXPECT_EQ(d.cache_tiers[1].tier, "l3");
  EXPECT_GT(d.cache_tiers[1].bandwidth_gbs, 0.0);
  EXPECT_EQ(d.output_hash.size(), 64u);
  // No DRAM point in this ladder.
  EXPECT_TRUE(memory_detail_text(d).starts_with("0.0 ns DRAM, "));
}

// The memory trail recomputed from its rule under a clock that steps 1/4 s at
// every reading: each ladder chase is timed by two readings (one step), and
// each 1 s tier run reads the clock at its start, before each touch pass and
// at its end, so it makes three passes in 1.25 s.
TEST(Latency, LadderHashForAFixedNumberOfOperations) {
  constexpr uint64_t h = 77;
  LatencyConfig config = small_config();
  config.tier_run_seconds = 1.0;
  // Counting from the start reading, the checks at 0.25, 0.5 and 0.75 s each admit a pass, the one
  // at 1.0 s stops the loop, and the end reading gives 1.25 s.
  config.clock = hv::testing::stepping_clock(0.25);
  const MemoryDetail d = measure_memory_detail(h, MemoryResult{}, config);

  hv::testing::ReferenceSha256 trail;
  for (uint64_t bytes : config.ladder_bytes) {
    const uint64_t entries = bytes / 8;
    const uint64_t steps = std::min<uint64_t>(std::max<uint64_t>(4 * entries, 100'000), 2'000'000);
    // The raw bits of the double are hashed, so the arithmetic must keep this order; regrouping
    // could change the last bit and with it the digest.
    trail.feed_u64_le(std::bit_cast<uint64_t>(0.25 / double(steps) * 1e9));
  }
  for (const TierBuffer& tier : config.tiers) {
    // The trail takes bytes per second, whereas the reported field is divided by 1e9.
    trail.feed_u64_le(std::bit_cast<uint64_t>(3.0 * double(tier.bytes) / 1.25));
  }
  EXPECT_EQ(d.output_hash, hv::testing::reference_seeded_hash(h, trail.hex()));
  EXPECT_DOUBLE_EQ(d.latency[0].latency_ns, 0.25 / 100'000 * 1e9);
  EXPECT_DOUBLE_EQ(d.cache_tiers[0].bandwidth_gbs, 3.0 * (32 << 10) / 1.25 / 1e9);
}

// Rebuilds the digest from the returned points, size first and then latency bits. It matches only
// if the reported latencies are the very values that were hashed, with no rounding in between.
TEST(Latency, SweepHashIsTheTrailWithoutTheSeed) {
  CacheLatency sweep = measure_cache_sweep(5, small_config());
  EXPECT_EQ(sweep.method, "random pointer chase, single-cycle permutation, mean of 5 passes");
  ASSERT_EQ(sweep.points.size(), 2u);
  DataTrail trail;
  for (const CachePoint& p : sweep.points) {
    EXPECT_GT(p.latency_ns, 0.0);
    trail.feed_u64_le(p.bytes);
    trail.feed_u64_le(std::bit_cast<uint64_t>(p.latency_ns));
  }
  EXPECT_EQ(sweep.output_hash, trail.hex_digest());
}

// The l3 latency and the l1 bandwidth are decoys that must not appear in the text. Values are
// rounded to one decimal, so 61.26 becomes 61.3.
TEST(Latency, TaskTexts) {
  MemoryDetail d;
  d.latency = {{64ull << 20, 30.0, "l3"}, {256ull << 20, 112.34, "dram"}};
  d.cache_tiers = {{"l1", 32 << 10, 400.0}, {"l3", 8 << 20, 61.26}};
  EXPECT_EQ(memory_detail_text(d), "112.3 ns DRAM, 61.3 GB/s L3 stream");

  CacheLatency sweep;
  sweep.points = {{8 << 10, 1.04}, {64ull << 20, 45.66}, {256ull << 20, 120.0}};
  EXPECT_EQ(cache_sweep_text(sweep), "1.0 ns at 8 KiB, 45.7 ns at 64 MiB, 120.0 ns at 256 MiB");
}

}  // namespace
}  // namespace hv
