/*
 * Works through the statistics behind the reported rates, with inputs small enough to check by
 * hand. Per-pass rates and times become a median, a spread and a flag, or a Bandwidth with
 * sustained and peak values. assemble_kernel_stats then gathers the section results into one
 * ordered list of named entries, plus the names of the flagged ones. Empty input gives zero
 * medians, spreads and bandwidths, not NaN.
 */
#include "core/stats.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hv {
namespace {

TEST(Median, SmallCounts) {
  EXPECT_EQ(median(std::vector<double>{}), 0.0);
  EXPECT_EQ(median(std::vector<double>{7.0}), 7.0);
  EXPECT_EQ(median(std::vector<double>{3, 1, 2}), 2.0);
  EXPECT_EQ(median(std::vector<double>{4, 1, 3, 2}), 2.5);
}

TEST(SortAscending, StableAndNanKeepsPlace) {
  EXPECT_EQ(sort_ascending(std::vector<double>{3, 1, 2}), (std::vector<double>{1, 2, 3}));
  std::vector<double> with_nan = sort_ascending(std::vector<double>{2, NAN, 1});
  // NaN is "equal" to everything, so insertion sort cannot move 1 past it.
  EXPECT_EQ(with_nan[0], 2.0);
  EXPECT_TRUE(std::isnan(with_nan[1]));
  EXPECT_EQ(with_nan[2], 1.0);

  std::vector<double> long_list;
  for (int i = 30; i > 0; --i) long_list.push_back(i);
  std::vector<double> sorted = sort_ascending(long_list);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(sorted[i], i + 1);
}

TEST(KernelStat, SpreadAndFlag) {
  struct Case {
    std::vector<double> rates;
    double median, spread;
    bool flagged;
  };
  // Spread is (highest - lowest) / median * 100: for 90, 100, 110 that is 20 / 100, or 20%. The
  // flag needs more than 10%. A zero median yields a spread of 0 instead of a division by zero.
  const Case cases[] = {
      {{90, 100, 110}, 100, 20, true},
      {{95, 100, 104}, 100, 9, false},
      {{100, 110, 100}, 100, 10, false},  // exactly the limit is not flagged
      {{0, 0, 0}, 0, 0, false},
  };
  for (const auto& c : cases) {
    KernelStat s = kernel_stat(c.rates, std::vector<double>{1, 1, 1});
    EXPECT_DOUBLE_EQ(s.median, c.median);
    EXPECT_NEAR(s.spread_percent, c.spread, 1e-9);
    EXPECT_EQ(s.flagged, c.flagged);
    EXPECT_DOUBLE_EQ(s.seconds, 3.0);
  }
}

TEST(PassStatistics, FloorsTimesAndKeepsRates) {
  // The zero pass time is raised to 1e-9 s, so the total lies that much above 2.
  SampleStat s = pass_statistics(std::vector<double>{5, 7}, std::vector<double>{0.0, 2.0});
  EXPECT_EQ(s.rates, (std::vector<double>{5, 7}));
  EXPECT_DOUBLE_EQ(s.seconds, 2.0 + 1e-9);
  EXPECT_DOUBLE_EQ(s.median, 6.0);
}

TEST(TimeSpread, OverPassTimes) {
  // (1.1 - 0.9) / 1.0 is 20%; the mean and the median are both 1.0 here.
  EXPECT_DOUBLE_EQ(time_spread_percent(std::vector<double>{1.0, 1.1, 0.9}), 20.0);
  EXPECT_EQ(time_spread_percent(std::vector<double>{}), 0.0);
}

TEST(TrimSamples, MiddleOfSevenAndSmallLists) {
  // With seven or three values the list is sorted and loses its lowest and highest. One or two
  // values come back untouched, in their given order.
  EXPECT_EQ(trim_samples(std::vector<double>{7, 1, 6, 2, 5, 3, 4}), (std::vector<double>{2, 3, 4, 5, 6}));
  EXPECT_EQ(trim_samples(std::vector<double>{2, 1}), (std::vector<double>{2, 1}));
  EXPECT_EQ(trim_samples(std::vector<double>{3}), (std::vector<double>{3}));
  EXPECT_TRUE(trim_samples(std::vector<double>{}).empty());
  EXPECT_EQ(trim_samples(std::vector<double>{3, 1, 2}), (std::vector<double>{2}));
}

TEST(BandwidthFromTimes, RatesAndGuards) {
  Bandwidth same = bandwidth_from_times(1e9, std::vector<double>{0.5, 0.5, 0.5}, 1.0);
  EXPECT_DOUBLE_EQ(same.sustained, 2.0);
  EXPECT_DOUBLE_EQ(same.peak, 2.0);
  EXPECT_DOUBLE_EQ(same.spread, 0.0);

  // Two passes over 1e9 bytes at factor 2 move 4e9 bytes in 1.5 s, about 2.67 GB/s sustained. The
  // fastest pass gives 2e9 / 0.5, or 4 GB/s, and the slowest 2, so the spread is 2 / 2.67 = 0.75,
  // a fraction and not a percentage.
  Bandwidth copy = bandwidth_from_times(1e9, std::vector<double>{0.5, 1.0}, 2.0);
  EXPECT_DOUBLE_EQ(copy.sustained, 2 * 2e9 / 1.5 / 1e9);
  EXPECT_DOUBLE_EQ(copy.peak, 4.0);
  EXPECT_DOUBLE_EQ(copy.spread, (4.0 - 2.0) / copy.sustained);

  // One time that is zero or negative voids the whole result, even beside a usable one.
  for (const std::vector<double>& bad : {std::vector<double>{}, std::vector<double>{0.0, 1.0},
                                         std::vector<double>{-1.0, 0.5}}) {
    Bandwidth z = bandwidth_from_times(1e9, bad, 1.0);
    EXPECT_EQ(z.sustained, 0.0);
    EXPECT_EQ(z.peak, 0.0);
    EXPECT_EQ(z.spread, 0.0);
  }
}

struct Sections {
  CpuResult cpu;
  KernelStat sustained;
  MemoryResult memory;
  CpuPack pack;
  InferenceProxies inference;
  std::optional<DiskResult> disk;
  std::optional<GpuResult> gpu;
  std::optional<FpsResult> fps;

  KernelStatLists assemble() const {
    // An absent section is passed as a null pointer; a present one points into this object, which
    // outlives the call.
    return assemble_kernel_stats({cpu, sustained, memory, pack, inference, disk ? &*disk : nullptr,
                                  gpu ? &*gpu : nullptr, fps ? &*fps : nullptr});
  }
};

std::vector<std::string> names(const KernelStatLists& l) {
  std::vector<std::string> out;
  for (const auto& [name, stat] : l.kernel_stats) out.push_back(name);
  return out;
}

TEST(AssembleKernelStats, FourteenEntriesWithoutOptionalSections) {
  Sections s;
  KernelStatLists l = s.assemble();
  EXPECT_EQ(names(l), (std::vector<std::string>{"cpuSingle", "cpuMulti", "cpuMultiSustained", "memoryRead",
                                                "memoryWrite", "memoryCopy", "cpuInteger", "cpuCompression",
                                                "cpuAes", "cpuSha", "inferenceInt8", "inferenceFp16",
                                                "diskRandom4k", "diskSequential"}));
  EXPECT_TRUE(l.spread_flags.empty());
  // Index 12 is diskRandom4k: the disk entries stay in the list with zeros when there is no disk
  // result, unlike the GPU and frame rate entries, which are left out.
  EXPECT_EQ(l.kernel_stats[12].second.median, 0.0);
}

TEST(AssembleKernelStats, GpuAndFpsEntriesAndFlags) {
  Sections s;
  s.cpu.single_rate = 50;
  s.cpu.single_spread_percent = 12;
  s.memory.read = {20, 22, 0.1};    // exactly the limit: not flagged
  s.memory.copy = {20, 22, 0.11};
  s.pack.aes_stat = {1, 5, 5.1, true};  // flagged by its section
  s.gpu = GpuResult{};
  s.gpu->fp32 = {100, 110, 0.05};
  s.gpu->has_f16 = false;
  s.fps = FpsResult{};
  s.fps->scenes.push_back(FpsScene{.name = "Instancing", .avg = 60, .resolution = "1080p", .spread_percent = 11});

  KernelStatLists l = s.assemble();
  std::vector<std::string> n = names(l);
  ASSERT_EQ(n.size(), 14u + 3u + 1u);
  EXPECT_EQ(n[14], "gpuFp32");
  EXPECT_EQ(n[15], "gpuMatmul");  // no gpuFp16 without FP16
  EXPECT_EQ(n[16], "gpuCopy");
  EXPECT_EQ(n[17], "fpsInstancing1080p");
  // The bandwidth spread is a fraction, so 0.1 becomes 10%, right at the limit; the 0.11 of the
  // copy is already flagged.
  EXPECT_DOUBLE_EQ(l.kernel_stats[3].second.spread_percent, 10.0);
  EXPECT_FALSE(l.kernel_stats[3].second.flagged);
  EXPECT_DOUBLE_EQ(l.kernel_stats[3].second.seconds, 5.1);
  EXPECT_EQ(l.spread_flags, (std::vector<std::string>{"cpuSingle", "memoryCopy", "cpuAes", "fpsInstancing1080p"}));

  s.gpu->has_f16 = true;
  s.gpu->fp16 = {200, 210, 0.02};
  EXPECT_EQ(names(s.assemble())[15], "gpuFp16");
}

TEST(Stats, RoundingHalvesGoAwayFromZero) {
  struct Case {
    double x, r3, r1;
  };
  // 143.25 is exact in binary, so it is a true tie at one decimal; rounding half to even would
  // give 143.2.
  const Case cases[] = {
      {12.3456, 12.346, 12.3}, {143.25, 143.25, 143.3}, {-143.25, -143.25, -143.3},
      {0.0004, 0.0, 0.0},      {0.0005, 0.001, 0.0},    {2.0, 2.0, 2.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(round3(c.x), c.r3) << c.x;
    EXPECT_EQ(round1(c.x), c.r1) << c.x;
  }
  EXPECT_TRUE(std::isnan(round3(std::nan(""))));
  EXPECT_EQ(round1(INFINITY), INFINITY);
}

}  // namespace
}  // namespace hv
