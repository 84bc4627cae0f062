// The disk section's arithmetic: the run seed value, where random and
// queue-depth transfers land, the burst statistic, the random summary and
// the throughput curve.

#include <gtest/gtest.h>

#include <set>

#include "bench/disk/curve.h"
#include "bench/disk/measure_disk.h"
#include "bench/disk/offsets.h"

namespace hv {
namespace {

constexpr uint64_t kRandomFile = 64ull << 20;

TEST(RunSeedValue, FirstSixteenHexDigits) {
  struct Case {
    const char* text;
    uint64_t value;
  };
  const Case cases[] = {
      {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", 0x0123456789abcdef},
      {"0123456789ABCDEF", 0x0123456789abcdef},
      {"ffffffffffffffff", ~0ull},
      {"0000000000000000", 0},
      {"0123456789abcde", 1},          // too short
      {"", 1},
      {"0123456789abcdeg0000", 1},     // not all hex within the first 16
      {" 123456789abcdef0", 1},
      {"0x23456789abcdef01", 1},
      {"0123456789abcdefzz", 0x0123456789abcdef},  // only the first 16 count
  };
  for (const Case& c : cases) EXPECT_EQ(run_seed_value(c.text), c.value) << '"' << c.text << '"';
}

TEST(RandomBlocks, KnownOffsetsFromTheSeedValue) {
  // A short seed text gives the state 1 XOR the mix; values computed by hand
  // from the xorshift 13, 7, 17 step.
  RandomBlocks blocks(run_seed_value("short"), kRandomFile);
  EXPECT_EQ(blocks.state(), 1 ^ kRandomSeedMix);
  EXPECT_EQ(blocks.next_offset(), 0x95000u);
  EXPECT_EQ(blocks.next_offset(), 0x4d4000u);
  EXPECT_EQ(blocks.next_offset(), 0xe5d000u);
  EXPECT_EQ(blocks.state(), 0xa9e6adf47fe28e5dull);

  RandomBlocks seeded(0x0123456789abcdef, kRandomFile);
  EXPECT_EQ(seeded.next_offset(), 0x2160000u);

  // A smaller file keeps every offset inside it and on a block boundary.
  RandomBlocks small(7, 1 << 20);
  for (int i = 0; i < 1000; ++i) {
    uint64_t off = small.next_offset();
    ASSERT_LT(off, 1u << 20);
    ASSERT_EQ(off % 4096, 0u);
  }
}

TEST(BatchOffsets, WrapInsideTheFileOnBlockBoundaries) {
  struct Case {
    uint64_t cursor;
    unsigned j;
    uint64_t offset;
  };
  const Case cases[] = {
      {0, 0, 0},
      {0, 31, 31 * 4096},
      {0x3FFF000, 0, 0x3FFF000},                // last block
      {0x3FFF000, 1, 0},                        // wraps to the start
      {0x3FFF123, 0, 0x3FFF000},                // low 12 bits cleared
      {0x3FFF123, 2, 0x1000},
      {0xD15C0F4B12345678, 0, 0x2345000},       // a generator state as cursor
      {~0ull - 4095, 0, 0x3FFF000},             // cursor at the top of the 64-bit range
      {~0ull - 4095, 1, 0},                     // the sum wraps past 2^64 and the file
  };
  for (const Case& c : cases) {
    EXPECT_EQ(batch_offset(c.cursor, c.j, kRandomFile), c.offset) << std::hex << c.cursor << " j " << c.j;
  }

  // A whole batch straddling the end of the file: 32 distinct blocks, all inside.
  std::set<uint64_t> seen;
  for (unsigned j = 0; j < 32; ++j) {
    uint64_t off = batch_offset(kRandomFile - 10 * 4096 + 77, j, kRandomFile);
    EXPECT_LT(off, kRandomFile);
    EXPECT_EQ(off % 4096, 0u);
    seen.insert(off);
  }
  EXPECT_EQ(seen.size(), 32u);
  EXPECT_TRUE(seen.count(0));
}

TEST(RandomBlocks, CursorStepsByOneBatch) {
  RandomBlocks blocks(1, kRandomFile);
  const uint64_t before = blocks.state();
  blocks.advance_cursor(32 * 4096);
  EXPECT_EQ(blocks.state(), before + 0x20000);
  // The next random offset continues from the moved state.
  EXPECT_EQ(blocks.next_offset(), 4096 * (xorshift_step(before + 0x20000) % 16384));
}

TEST(BurstBandwidth, TrimsToTheMiddlePassesInMegabytes) {
  const double bytes = 268435456;
  // Four passes keep the middle two (0.3 and 0.5 s).
  const double four[] = {0.5, 0.25, 1.0, 0.3};
  Bandwidth b = burst_bandwidth(four, 268435456);
  EXPECT_NEAR(b.sustained, bytes * 2 / 0.8 / 1e6, 1e-9);
  EXPECT_NEAR(b.peak, bytes / 0.3 / 1e6, 1e-9);
  EXPECT_NEAR(b.spread, (1 / 0.3 - 1 / 0.5) / (1 / 0.4), 1e-12);  // a ratio, not scaled

  // Passes that failed are missing: one or two times are used as they are.
  const double one[] = {0.5};
  EXPECT_NEAR(burst_bandwidth(one, 268435456).sustained, bytes / 0.5 / 1e6, 1e-9);
  const double two[] = {0.5, 0.25};
  Bandwidth b2 = burst_bandwidth(two, 268435456);
  EXPECT_NEAR(b2.sustained, bytes * 2 / 0.75 / 1e6, 1e-9);
  EXPECT_NEAR(b2.peak, bytes / 0.25 / 1e6, 1e-9);

  Bandwidth none = burst_bandwidth({}, 268435456);
  EXPECT_EQ(none.sustained, 0);
  EXPECT_EQ(none.peak, 0);
  EXPECT_EQ(none.spread, 0);
}

TEST(RandomSummary, MedianOfFourAndTimeOfFive) {
  const double medians[4] = {100, 200, 300, 500};
  const double seconds[5] = {5.1, 5.2, 5.3, 5.4, 5.5};
  SampleStat s = random_summary(medians, seconds);
  EXPECT_DOUBLE_EQ(s.median, 250);
  EXPECT_DOUBLE_EQ(s.spread_percent, 160);
  EXPECT_DOUBLE_EQ(s.seconds, 26.5);
  EXPECT_EQ(s.rates, (std::vector<double>{100, 200, 300, 500}));  // sub-test order, not sorted

  const double zeros[4] = {0, 0, 0, 0};
  EXPECT_EQ(random_summary(zeros, seconds).spread_percent, 0);
}

TEST(ThroughputCurve, OnePointPerSecond) {
  constexpr uint64_t kTransfer = 8 << 20;
  ThroughputCurve curve(1.0);
  // A transfer every 0.1 s for 9.5 s.
  for (int i = 1; i <= 95; ++i) curve.record(0.1 * i, kTransfer * i);
  const auto& points = curve.points();
  ASSERT_EQ(points.size(), 10u);
  for (size_t i = 0; i < points.size(); ++i) EXPECT_EQ(points[i].second, i + 1);
  // Point 1 comes from the first transfer alone.
  EXPECT_NEAR(points[0].mbs, kTransfer / 0.1 / 1e6, 1e-6);
  // Later points cover the time since the previous one: 10 transfers per second.
  EXPECT_NEAR(points[1].mbs, 10.0 * kTransfer / 1.0 / 1e6, 1e-6);
}

TEST(ThroughputCurve, GapsAreCaughtUpOneTransferAtATime) {
  ThroughputCurve curve(1.0);
  curve.record(0.2, 100);
  curve.record(3.5, 200);  // three whole seconds passed: one point now
  curve.record(3.6, 300);  // and the next transfer adds another
  curve.record(3.7, 400);  // until the count catches up with the seconds
  curve.record(3.8, 500);
  const auto& p = curve.points();
  ASSERT_EQ(p.size(), 4u);
  EXPECT_NEAR(p[1].mbs, 100 / 3.3 / 1e6, 1e-15);
  EXPECT_NEAR(p[2].mbs, 100 / 0.1 / 1e6, 1e-12);
  EXPECT_EQ(p[3].second, 4u);

  // The interval is a setting; a curve over short intervals numbers its points the same way.
  ThroughputCurve fast(0.005);
  fast.record(0.0, 1);
  fast.record(0.0049, 2);
  fast.record(0.0051, 3);
  EXPECT_EQ(fast.points().size(), 2u);
}

}  // namespace
}  // namespace hv
