#include <gtest/gtest.h>

#include "core/hashes.h"
#include "suite/steps.h"
#include "support/small_suite_config.h"

namespace hv {
namespace {

TEST(Summaries, DiskExtendedDropsRatesAndFlags) {
  DiskResult d;
  d.read_q1_iops = 100;
  d.sequential_curve = {{1, 5.0}};
  d.unbuffered = true;
  d.random_stat = {250, 160, 15.3, {100, 200, 300, 500}};
  d.sequential_stat = {900, 0, 12.5, {900}};
  d.random_hash = "r";
  DiskExtended x = disk_extended_from(d);
  EXPECT_EQ(x.read_q1_iops, 100);
  EXPECT_EQ(x.sequential_curve.size(), 1u);
  EXPECT_TRUE(x.unbuffered);
  EXPECT_EQ(x.random_stat.median, 250);
  EXPECT_TRUE(x.random_stat.flagged);
  EXPECT_FALSE(x.sequential_stat.flagged);
  EXPECT_EQ(x.random_hash, "r");

  DiskExtended none = disk_extended_from(std::nullopt);
  EXPECT_FALSE(none.unbuffered);
  EXPECT_TRUE(none.random_hash.empty() && none.sequential_curve.empty());
  EXPECT_EQ(none.random_stat.median, 0.0);
}

TEST(Summaries, GpuTransfer) {
  GpuResult g;
  g.host_transfer.sustained = 12.5;
  g.texture_fill_gpixs = 3.25;
  GpuTransfer t = gpu_transfer_from(g);
  EXPECT_EQ(t.bandwidth_gbs, 12.5);
  EXPECT_EQ(t.texture_fill_gpixs, 3.25);
  EXPECT_EQ(t.label, "PCIe");
  EXPECT_FALSE(t.unified_memory);
  EXPECT_EQ(gpu_transfer_from(std::nullopt).bandwidth_gbs, 0.0);
  EXPECT_EQ(gpu_transfer_from(std::nullopt).label, "PCIe");
}

TEST(ExtendedSets, HashesWithoutOptionalSections) {
  CpuResult cpu;
  MemoryResult memory;
  std::optional<DiskResult> disk;
  std::optional<GpuResult> gpu;
  std::optional<FpsResult> fps;
  ProgressReporter reporter(nullptr);
  const std::string seed(64, 'a');
  ExpandedResults x = run_extended_sets(seed, {cpu, memory, disk, gpu, fps}, reporter, hv::testing::small_suite_config());

  const char* names[] = {"seedChallenge", "cpuInteger",  "cpuCompression", "cpuAes",
                         "cpuSha",        "inferenceInt8", "inferenceFp16", "gpuCopy",
                         "memoryLadder",  "diskRandom",  "cpuSustained",   "cacheLatency"};
  ASSERT_EQ(x.output_hashes.size(), 12u);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(x.output_hashes[i].first, names[i]);
  EXPECT_EQ(x.output_hashes[0].second, seed_challenge_hash(seed));
  EXPECT_EQ(x.output_hashes[7].second, sha256_hex(std::to_string(seed_hash(seed))));
  EXPECT_EQ(x.output_hashes[9].second, "");
}

TEST(ExtendedSets, GpuCopyHashUsesSixDecimals) {
  CpuResult cpu;
  MemoryResult memory;
  std::optional<DiskResult> disk;
  std::optional<GpuResult> gpu = GpuResult{};
  gpu->copy.sustained = 123.4567891;
  std::optional<FpsResult> fps;
  ProgressReporter reporter(nullptr);
  ExpandedResults x = run_extended_sets("", {cpu, memory, disk, gpu, fps}, reporter, hv::testing::small_suite_config());
  EXPECT_EQ(x.gpu_transfer.copy_hash, seeded_trail_hash(seed_hash(""), "123.456789"));
}

}  // namespace
}  // namespace hv
