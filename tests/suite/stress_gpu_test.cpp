// The stability test's GPU part on the real device, under the validation layer.
#include <gtest/gtest.h>

#include <algorithm>

#include "bench/fps/raster_stress.h"
#include "bench/gpu/gpu_stress.h"
#include "suite/stress.h"
#include "suite/stress_verdict.h"
#include "support/scoped_env.h"
#include "support/small_gpu_config.h"
#include "support/small_stress_config.h"
#include "support/vulkan_validation.h"

namespace hv {
namespace {

using StressOnGpu = hv::testing::ValidatedGpuTest;

TEST_F(StressOnGpu, TheCopyComesBackAsItsPattern) {
  auto gpu = GpuStress::open(1 << 20);
  ASSERT_TRUE(gpu) << gpu.error();
  for (uint64_t seed : {1ull, 0xC0FFEEull}) {
    auto digest = gpu->checked_copy(seed);
    ASSERT_TRUE(digest) << digest.error();
    EXPECT_EQ(*digest, copy_pattern_digest(1 << 20, seed));
  }
  EXPECT_NE(copy_pattern_digest(1 << 20, 1), copy_pattern_digest(1 << 20, 2));
  const auto rate = gpu->fp32_gflops(hv::testing::small_gpu_config());
  ASSERT_TRUE(rate);
  EXPECT_GT(*rate, 0);
  EXPECT_FALSE(GpuStress::open(12));  // not a whole number of words
}

TEST_F(StressOnGpu, TheRasterSceneRendersTheSameFrameAlike) {
  StressConfig c;
  hv::testing::shrink_stress(c);
  auto raster = RasterStress::open(c.raster);
  ASSERT_TRUE(raster) << raster.error();
  EXPECT_EQ(raster->scene_name(), "Instancing");
  EXPECT_FALSE(raster->device_name().empty());
  const auto fps = raster->frames_per_second(0.02);
  ASSERT_TRUE(fps) << fps.error();
  EXPECT_GT(*fps, 0);
  const auto first = raster->frame_digest(1000, 7);
  ASSERT_TRUE(first) << first.error();
  // Frames rendered in between leave the same frame's picture as it was.
  ASSERT_TRUE(raster->frames_per_second(0.02));
  EXPECT_EQ(raster->frame_digest(1000, 7), first);
  // Another moment of the animation turns the cubes.
  const auto later = raster->frame_digest(1400, 7);
  ASSERT_TRUE(later) << later.error();
  EXPECT_NE(*later, *first);
}

StressConfig gpu_only(double seconds) {
  StressConfig c;
  hv::testing::shrink_stress(c);
  c.seconds = seconds;
  c.sections = {false, false, true};
  return c;
}

std::vector<std::string> part_names(const StressVerdict& v) {
  std::vector<std::string> out;
  for (const PartStability& p : v.parts) out.push_back(p.part);
  return out;
}

TEST_F(StressOnGpu, ARoundLoadsTheGpuAndAFlippedBitInItsCopyOrFrameIsAnError) {
  struct Case {
    std::string_view kernel;
    int round;
  };
  // The frame's reference is round 1's picture: a flip in round 3 differs
  // from it, and round 2 shows that an honest frame matches it.
  for (const Case& c : {Case{kGpuCopyLabel, 2}, Case{kRasterLabel, 3}}) {
    StressConfig config = gpu_only(0.5);
    config.corrupt = [&](int round, std::string_view kernel, unsigned) {
      return round == c.round && kernel == c.kernel;
    };
    const StressRun run = run_stress(config, {}, nullptr);
    EXPECT_FALSE(run.gpu_name.empty());
    EXPECT_EQ(run.raster_scene, "Instancing");
    EXPECT_EQ(run.raster_resolution.width, 64u);
    EXPECT_TRUE(run.notes.empty()) << run.notes.front();
    ASSERT_GE(run.rounds.size(), 4u) << c.kernel;
    for (const StressRound& r : run.rounds) {
      EXPECT_TRUE(r.gpu_gflops);
      ASSERT_TRUE(r.raster_fps);
      EXPECT_GT(*r.raster_fps, 0);
    }
    EXPECT_TRUE(
        std::any_of(run.timeline.begin(), run.timeline.end(), [](const StressPoint& p) { return p.raster_fps; }));
    ASSERT_EQ(run.errors.size(), 1u) << c.kernel;
    EXPECT_EQ(run.errors[0].round, c.round);
    EXPECT_EQ(run.errors[0].kernel, c.kernel);
    EXPECT_EQ(run.errors[0].worker, kGpuWorker);
    const StressVerdict v = judge_stress(run);
    EXPECT_EQ(part_names(v), (std::vector<std::string>{"GPU", "GPU raster"}));
    EXPECT_EQ(v.overall, StressOverall::Unstable);
  }
}

// The GPU part says once why it or its scene does not run, and the CPU goes on.
TEST_F(StressOnGpu, WhatCannotRunIsSaidOnceAndTheRestGoesOn) {
  struct Case {
    const char* name;
    bool no_driver;
    uint32_t width;
    uint64_t lose_at;
    std::string note;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"no driver", true, 64, 0, "The GPU was not loaded: no Vulkan compute device found.", {"CPU"}},
      {"target refused", false, 0, 0,
       "The GPU's raster scene was not run: the 0x36 Vulkan render target could not be created.", {"CPU", "GPU"}},
      // After the scene's three uploads and its first frame: the first frame
      // of the first round's share.
      {"device lost", false, 64, 5, "The GPU's raster scene stopped in round 1: the GPU driver reset the device.",
       {"CPU", "GPU", "GPU raster"}},
  };
  for (const Case& c : cases) {
    std::optional<hv::testing::ScopedEnv> drivers;
    std::optional<hv::testing::ScopedEnv> newer_drivers;
    if (c.no_driver) {
      drivers.emplace("VK_ICD_FILENAMES", "/nonexistent");
      newer_drivers.emplace("VK_DRIVER_FILES", "/nonexistent");
    }
    StressConfig config = gpu_only(0.3);
    config.sections.cpu = true;
    config.raster.resolution.width = c.width;
    config.raster.lose_device_at_submission = c.lose_at;
    const StressRun run = run_stress(config, {}, nullptr);
    EXPECT_EQ(run.notes, std::vector<std::string>{c.note}) << c.name;
    ASSERT_GE(run.rounds.size(), 2u) << c.name;
    for (const StressRound& r : run.rounds) {
      EXPECT_TRUE(r.cpu_mwork_s) << c.name;
      EXPECT_EQ(r.gpu_gflops.has_value(), !c.no_driver) << c.name;
      EXPECT_FALSE(r.raster_fps) << c.name;
    }
    EXPECT_TRUE(run.errors.empty()) << c.name;
    EXPECT_EQ(part_names(judge_stress(run)), c.parts) << c.name;
  }
  // The loader's complaint that it found no driver is the first case's premise.
  vk::clear_validation_errors();
}

}  // namespace
}  // namespace hv
