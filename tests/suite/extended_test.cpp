/*
 * Checks how finished sections are condensed and how the extended tasks build on them. The two
 * summary functions are called directly, with filled sections and with none. run_extended_sets is
 * run as a whole on the small configuration: Sections holds its input, a reporter records its
 * events, and the hashes and figures that come out are compared with the input or with each other.
 * Both of those tests choose a GPU index that names no device, so the LLM task has nothing to
 * measure.
 */
#include <gtest/gtest.h>

#include "core/hashes.h"
#include "suite/steps.h"
#include "support/scoped_env.h"
#include "support/small_suite_config.h"

namespace hv {
namespace {

using hv::testing::ScopedEnv;
using hv::testing::small_suite_config;

TEST(Summaries, DiskExtendedDropsRatesAndFlags) {
  DiskResult d;
  d.read_q1_iops = 100;
  d.sequential_curve = {{1, 5.0}};
  d.unbuffered = true;
  // The median of the four samples is (200 + 300) / 2 = 250, and 160 is their range in percent of
  // it, (500 - 100) / 250. No flag is given here: the summary has to set it for this wide spread
  // and leave it off for the 0 of the sequential samples.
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

  // A disk section that did not run gives an empty summary, so callers need no case of their own
  // for it.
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

// Holds the input sections of one run. The optional ones start empty, which stands for a section
// that did not run; a test fills in what it needs before it calls view().
struct Sections {
  CpuResult cpu;
  MemoryResult memory;
  std::optional<DiskResult> disk;
  std::optional<GpuResult> gpu;
  std::optional<FpsResult> fps;
  FinishedSections view() const { return {cpu, memory, disk, gpu, fps}; }
};

TEST(ExtendedSets, TasksInOrderAndHashesWithoutOptionalSections) {
  // Must stay in scope for the whole run, as the device is looked for during the LLM task.
  ScopedEnv no_device("HV_GPU_INDEX", "9");
  Sections s;
  s.memory.read.sustained = 20.5;
  std::vector<ProgressEvent> events;
  std::vector<std::string> steps;
  ProgressReporter reporter([&](const ProgressEvent& e) {
    // Steps come between these events and leave their order as it was.
    if (e.kind == ProgressEvent::Kind::Step) {
      steps.push_back(std::string(task_label(e.task)) + ": " + step_text(e));
    } else {
      events.push_back(e);
    }
  });
  // A fixed seed makes the seed-dependent hashes repeatable, so one of them can be compared with a
  // literal below.
  const std::string seed(64, 'a');
  ExpandedResults x = run_extended_sets(seed, s.view(), reporter, small_suite_config());
  // One step per timed window after the warm-up, one per sweep size; no
  // device, so no LLM steps.
  EXPECT_EQ(steps, (std::vector<std::string>{"CPU sustained 60 s: window 1 of 2", "CPU sustained 60 s: window 2 of 2",
                                             "Cache latency sweep (test set 4): point 1 of 2",
                                             "Cache latency sweep (test set 4): point 2 of 2"}));

  // Started(18) first; every Finished followed at once by the next Started.
  using K = ProgressEvent::Kind;
  const std::vector<std::pair<K, TaskId>> expected = {
      {K::Started, TaskId::CpuSustained}, {K::Finished, TaskId::CpuSustained}, {K::Started, TaskId::MemoryLadder},
      {K::Finished, TaskId::MemoryLadder}, {K::Started, TaskId::CpuPack},      {K::Finished, TaskId::CpuPack},
      {K::Started, TaskId::Inference},     {K::Finished, TaskId::Inference},   {K::Started, TaskId::CacheSweep},
      {K::Finished, TaskId::CacheSweep},   {K::Started, TaskId::Llm},
  };
  // At least as many, not exactly as many: the list ends where the LLM task starts, and what
  // follows is not compared. The fatal check also keeps the loop from reading past the end.
  ASSERT_GE(events.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(events[i].kind, expected[i].first) << i;
    EXPECT_EQ(events[i].task, expected[i].second) << i;
  }
  for (TaskId t : {TaskId::CpuSustained, TaskId::MemoryLadder, TaskId::CpuPack, TaskId::Inference,
                   TaskId::CacheSweep}) {
    EXPECT_TRUE(reporter.is_finished(t));
  }
  // Places 1 and 9 are the Finished events of the sustained CPU task and the cache sweep in the
  // list above.
  EXPECT_TRUE(events[1].detail.ends_with("% of peak across 13 windows"));
  EXPECT_TRUE(events[9].detail.ends_with(" ns at 64 MiB, 0.0 ns at 256 MiB"));

  const char* names[] = {"seedChallenge", "cpuInteger",    "cpuCompression", "cpuAes",
                         "cpuSha",        "inferenceInt8", "inferenceFp16",  "gpuCopy",
                         "memoryLadder",  "diskRandom",    "cpuSustained",   "cacheLatency"};
  // The names and their order stay the same whatever ran. A missing disk section leaves an empty
  // hash at its place instead of shortening the list, so the fixed indexes below hold.
  ASSERT_EQ(x.output_hashes.size(), 12u);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(x.output_hashes[i].first, names[i]);
  EXPECT_EQ(x.output_hashes[0].second, seed_challenge_hash(seed));
  EXPECT_EQ(x.output_hashes[1].second, x.cpu_pack.integer_hash);
  EXPECT_EQ(x.output_hashes[5].second,
            "bef1a49f2a25560f9022e6fe1f4fe4fea12196d5e01300811c23d1ab9b281787");  // same seed, same matrices
  // Without a GPU record the hash covers the seed hash's digits alone.
  EXPECT_EQ(x.output_hashes[7].second, sha256_hex(std::to_string(seed_hash(seed))));
  EXPECT_EQ(x.output_hashes[8].second, x.memory.output_hash);
  EXPECT_EQ(x.output_hashes[9].second, "");
  EXPECT_EQ(x.output_hashes[11].second, x.cache_latency.output_hash);
  // 64 is the length of a SHA-256 in hex digits. Places 0, 5 and 7 are compared exactly above, and
  // 9 is empty without a disk.
  for (size_t i : {1, 2, 3, 4, 8, 10, 11}) EXPECT_EQ(x.output_hashes[i].second.size(), 64u) << names[i];

  EXPECT_EQ(x.memory.read, 20.5);
  // With no frame rate section the scene name is still filled in; the next test shows a finished
  // section replacing it.
  EXPECT_EQ(x.sustained.fps_scene, "Instancing");
  EXPECT_GT(x.sustained.cpu_multi, 0.0);
  ASSERT_EQ(x.kernel_stats.size(), 14u);
  EXPECT_EQ(x.kernel_stats[2].first, "cpuMultiSustained");
  // Spread and stability come from the same windows by different arithmetic.
  EXPECT_NEAR(x.kernel_stats[2].second.spread_percent, 100.0 - x.sustained.cpu_stability_percent, 1e-9);
  EXPECT_EQ(x.kernel_stats[8].second.median, x.cpu_pack.aes_stat.median);
  // Without a device the LLM record is still valid: absent values, no points.
  EXPECT_FALSE(x.llm.llmDecodeToks8B.has_value());
  EXPECT_TRUE(x.llm.llmDecodePoints.empty());
}

// Gives the GPU and frame rate sections values that differ from the defaults, so a result that
// ignored them would show.
TEST(ExtendedSets, GpuCopyHashAndSustainedFpsFromTheSections) {
  ScopedEnv no_device("HV_GPU_INDEX", "9");
  Sections s;
  s.gpu = GpuResult{};
  // Has one decimal more than the hash takes in: the rate enters it as text with six decimals,
  // 123.456789.
  s.gpu->copy.sustained = 123.4567891;
  s.fps = FpsResult{};
  s.fps->sustained = FpsScene{.name = "Overdraw", .avg = 88.5};
  s.fps->sustained_stability_percent = 96.0;
  ProgressReporter reporter(nullptr);
  ExpandedResults x = run_extended_sets("", s.view(), reporter, small_suite_config());
  EXPECT_EQ(x.gpu_transfer.copy_hash, seeded_trail_hash(seed_hash(""), "123.456789"));
  EXPECT_EQ(x.output_hashes[7].second, x.gpu_transfer.copy_hash);
  EXPECT_EQ(x.sustained.fps_scene, "Overdraw");
  EXPECT_EQ(x.sustained.fps_avg, 88.5);
  EXPECT_EQ(x.sustained.fps_stability_percent, 96.0);
}

}  // namespace
}  // namespace hv
