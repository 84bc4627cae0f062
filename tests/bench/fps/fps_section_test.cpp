#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "bench/fps/fps_test_config.h"
#include "bench/fps/rt_resources.h"
#include "bench/fps/scene_suite.h"
#include "core/diagnostics.h"
#include "support/scoped_env.h"
#include "support/vulkan_validation.h"
#include "support/xvfb_server.h"

namespace hv {
namespace {

using FpsSection = hv::testing::ValidatedGpuTest;

struct Recorded {
  std::vector<ProgressEvent> events;
  std::vector<std::string> lines;

  // Keeps the order in which events arrived, so callers can use the position in the result as the
  // resolution index when a task finishes once per resolution.
  std::vector<std::string> finished(TaskId task) const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e.kind == ProgressEvent::Kind::Finished && e.task == task) out.push_back(e.detail);
    }
    return out;
  }
  int started(TaskId task) const {
    int n = 0;
    // The comparison yields a bool that adds 0 or 1, so n counts the matching Started events.
    for (const auto& e : events) n += e.kind == ProgressEvent::Kind::Started && e.task == task;
    return n;
  }
};

// Both callbacks hold rec by reference and append to it, so a Recorded reused for a second run
// would mix the events of both. The sink and the reporter are locals that last until the
// measurement has returned.
std::optional<FpsResult> run_section(const FpsConfig& config, Recorded& rec, bool present = false) {
  ScopedDiagnosticSink sink([&](std::string_view line) { rec.lines.emplace_back(line); });
  ProgressReporter reporter([&](const ProgressEvent& e) { rec.events.push_back(e); });
  return measure_rendered_fps(reporter, present, config, "/");
}

const char* const kRasterNames[] = {"Instancing", "Overdraw", "Lighting", "Particles"};

TEST_F(FpsSection, AllSixScenesAtThreeResolutions) {
  Recorded rec;
  const auto fps = run_section(hv::testing::small_fps_config(), rec);
  ASSERT_TRUE(fps);
  EXPECT_EQ(fps->device.substr(0, 8), "llvmpipe");
  for (const auto& u : fps->unavailable_scenes) ADD_FAILURE() << u.name << " " << u.resolution << ": " << u.reason;
  // Six scenes at three resolutions, grouped by resolution: index 13 is scene 13 % 6 = 1 at
  // resolution 13 / 6 = 2, the 4K entry.
  ASSERT_EQ(fps->scenes.size(), 18u);
  const char* labels[] = {"1080p", "1440p", "4K"};
  for (size_t i = 0; i < 18; ++i) {
    const FpsScene& s = fps->scenes[i];
    EXPECT_EQ(s.name, kFpsScenes[i % 6].name);
    EXPECT_EQ(s.resolution, labels[i / 6]);
    EXPECT_EQ(s.width, hv::testing::small_fps_config().resolutions[i / 6].width);
    EXPECT_GT(s.avg, 0);
    EXPECT_GT(s.low1, 0);
    // The small factor and offset absorb rounding when all frames take almost the same time and
    // the two rates nearly coincide.
    EXPECT_LE(s.low1, s.avg * 1.0001 + 1e-9) << s.name;  // the slowest frames are never faster than the mean
    EXPECT_GT(s.p99_frame_time_ms, 0);
    EXPECT_GE(s.frames, 3u);
    EXPECT_GE(s.spread_percent, 0);
    EXPECT_FALSE(s.thermal_state.empty());
  }
  // Checked with ASSERT because the lines below dereference the optional.
  ASSERT_TRUE(fps->sustained);
  EXPECT_EQ(fps->sustained->name, "Instancing");
  EXPECT_EQ(fps->sustained->resolution, "1080p");
  EXPECT_GT(fps->sustained->avg, 0);
  EXPECT_GT(fps->sustained_stability_percent, 0);
  EXPECT_LE(fps->sustained_stability_percent, 100);
  // For the sustained run the spread is the complement of the stability: 75 percent stable means a
  // spread of 25.
  EXPECT_NEAR(fps->sustained->spread_percent, 100 - fps->sustained_stability_percent, 1e-9);

  // Every scene task is posted once per resolution; the sustained task once.
  for (TaskId t : {TaskId::FpsInstancing, TaskId::FpsOverdraw, TaskId::FpsLighting, TaskId::FpsParticles,
                   TaskId::FpsRtReflections, TaskId::FpsRtShadows}) {
    const auto texts = rec.finished(t);
    // The count has to hold before texts[r] is indexed, and a wrong count ends the test here.
    ASSERT_EQ(texts.size(), 3u) << task_label(t);
    EXPECT_EQ(rec.started(t), 3);
    for (size_t r = 0; r < 3; ++r) {
      EXPECT_TRUE(texts[r].starts_with(std::string(labels[r]) + ": ")) << texts[r];
      EXPECT_TRUE(texts[r].ends_with(" 1% low")) << texts[r];
    }
  }
  ASSERT_EQ(rec.finished(TaskId::FpsSustained).size(), 1u);
  // The configured run lasts 0.15 seconds, which the posted text shows as 0 s.
  EXPECT_NE(rec.finished(TaskId::FpsSustained)[0].find(" fps over 0 s, "), std::string::npos);
  EXPECT_EQ(std::count(rec.lines.begin(), rec.lines.end(),
                       "hardware ray tracing enabled for the RT Reflections and RT Shadows scenes"),
            3);
}

TEST_F(FpsSection, DeviceWithoutRayQueryKeepsTheRasterisedScenes) {
  FpsConfig config = hv::testing::small_fps_config();
  // Hiding this one extension is enough to lose both ray-traced scenes, and the expected reason
  // still names the acceleration structure extension along with it.
  config.hidden_device_extensions = {"VK_KHR_ray_query"};
  config.sustained_seconds = 0.05;
  Recorded rec;
  const auto fps = run_section(config, rec);
  ASSERT_TRUE(fps);
  // Four rasterised scenes at three resolutions remain, and the two ray-traced ones account for
  // the six unavailable entries.
  ASSERT_EQ(fps->scenes.size(), 12u);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(fps->scenes[i].name, kRasterNames[i % 4]);
  ASSERT_EQ(fps->unavailable_scenes.size(), 6u);
  const std::string reason = "this Vulkan device does not expose VK_KHR_acceleration_structure and VK_KHR_ray_query";
  for (size_t i = 0; i < 6; ++i) {
    const UnavailableScene& u = fps->unavailable_scenes[i];
    // Entries alternate between the two scenes within a resolution: index 3 is RT Shadows (3 % 2 =
    // 1) at 1440p (3 / 2 = 1).
    EXPECT_EQ(u.name, i % 2 == 0 ? "RT Reflections" : "RT Shadows");
    EXPECT_EQ(u.resolution, config.resolutions[i / 2].label);
    EXPECT_EQ(u.width, config.resolutions[i / 2].width);
    EXPECT_EQ(u.reason, reason);
  }
  // Posted without a Started event, once per resolution.
  EXPECT_EQ(rec.started(TaskId::FpsRtShadows), 0);
  EXPECT_EQ(rec.finished(TaskId::FpsRtReflections),
            (std::vector<std::string>{"1080p: N/A (hardware: " + reason + ")", "1440p: N/A (hardware: " + reason + ")",
                                      "4K: N/A (hardware: " + reason + ")"}));
  EXPECT_EQ(std::count(rec.lines.begin(), rec.lines.end(), "ray-traced FPS scenes unavailable: " + reason), 3);
  // The sustained run draws Instancing, a rasterised scene, so it does not depend on ray queries.
  EXPECT_TRUE(fps->sustained);
}

// Selecting a device that does not exist leaves every resolution without a
// render target.
TEST_F(FpsSection, NoGraphicsDevice) {
  const char* previous = std::getenv("HV_GPU_INDEX");
  // The value is copied before setenv, since the pointer from getenv may no longer be valid once
  // the variable changes.
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  setenv("HV_GPU_INDEX", "5", 1);
  Recorded rec;
  const auto fps = run_section(hv::testing::small_fps_config(), rec);
  // The environment belongs to the whole process, so it is put back before the first ASSERT, which
  // could return early and leave index 5 set for later tests. A variable that was unset before is
  // removed again, not set to an empty string.
  if (saved) {
    setenv("HV_GPU_INDEX", saved->c_str(), 1);
  } else {
    unsetenv("HV_GPU_INDEX");
  }
  // Having no device still produces a result; the failure is told through the device text and the
  // unavailable entries.
  ASSERT_TRUE(fps);
  EXPECT_EQ(fps->device, "no Vulkan graphics device");
  EXPECT_TRUE(fps->scenes.empty());
  EXPECT_FALSE(fps->sustained);
  EXPECT_EQ(fps->sustained_stability_percent, 0);
  ASSERT_EQ(fps->unavailable_scenes.size(), 18u);
  EXPECT_EQ(fps->unavailable_scenes[0].reason, "the 64x36 Vulkan render target could not be created");
  EXPECT_EQ(fps->unavailable_scenes[17].name, "RT Shadows");
  EXPECT_EQ(fps->unavailable_scenes[17].reason, "the 96x54 Vulkan render target could not be created");
  // Each resolution posts its own text to the sustained task here, whereas a successful run
  // finishes that task once.
  EXPECT_EQ(rec.finished(TaskId::FpsSustained),
            (std::vector<std::string>{"1080p: N/A (render target 64x36 could not be created)",
                                      "1440p: N/A (render target 80x45 could not be created)",
                                      "4K: N/A (render target 96x54 could not be created)"}));
  EXPECT_EQ(rec.finished(TaskId::FpsInstancing).size(), 3u);
}

// Without any Vulkan driver each task names the cause once, while the run
// document keeps the reason of every scene at every resolution.
TEST_F(FpsSection, NoVulkanDriverIsSaidOncePerTask) {
  hv::testing::ScopedEnv drivers("VK_ICD_FILENAMES", "/nonexistent");
  hv::testing::ScopedEnv newer_drivers("VK_DRIVER_FILES", "/nonexistent");
  Recorded rec;
  const auto fps = run_section(hv::testing::small_fps_config(), rec);
  ASSERT_TRUE(fps);
  EXPECT_TRUE(fps->scenes.empty());
  ASSERT_EQ(fps->unavailable_scenes.size(), 18u);
  EXPECT_EQ(fps->unavailable_scenes[0].reason, "the 64x36 Vulkan render target could not be created");
  EXPECT_EQ(fps->unavailable_scenes[17].reason, "the 96x54 Vulkan render target could not be created");
  for (TaskId task : {TaskId::FpsInstancing, TaskId::FpsRtShadows, TaskId::FpsSustained}) {
    EXPECT_EQ(rec.finished(task), std::vector<std::string>{"N/A (no Vulkan driver was found)"});
  }
  // The loader's complaint that it found no driver is this test's premise.
  vk::clear_validation_errors();
}

TEST_F(FpsSection, PresentingWithoutADisplayStaysOffScreen) {
  hv::testing::NoDisplay no_display;
  FpsConfig config = hv::testing::small_fps_config();
  // With only the first resolution left, six scenes and a single off-screen line are expected.
  config.resolutions.resize(1);
  Recorded rec;
  const auto fps = run_section(config, rec, /*present=*/true);
  ASSERT_TRUE(fps);
  EXPECT_EQ(fps->scenes.size(), 6u);
  EXPECT_EQ(std::count(rec.lines.begin(), rec.lines.end(),
                       "FPS scenes stay off screen: no presentable surface on this device"),
            1);
}

// One resolution's suite with a pipeline or a frame made to fail: what each
// failure posts to its task and records as unavailable, while the rest of
// the suite still runs.
class SceneSuiteFailures : public hv::testing::ValidatedGpuTest {
 protected:
  // A failed ASSERT in here makes GoogleTest skip the test body but still call TearDown, so ctx_
  // or rt_ may be empty at that point.
  void SetUp() override {
    ValidatedGpuTest::SetUp();
    config_.resolutions.resize(1);
    ctx_ = open_scene_context(config_.resolutions[0], false, config_);
    ASSERT_TRUE(ctx_);
    auto rt = build_rt_resources(*ctx_);
    ASSERT_TRUE(rt) << rt.error();
    rt_ = std::move(*rt);
  }
  // The ray tracing resources were built from the context, so they go first, and the base class
  // finishes last. Resetting an empty optional does nothing, which covers a SetUp that stopped
  // halfway.
  void TearDown() override {
    rt_.reset();
    ctx_.reset();
    ValidatedGpuTest::TearDown();
  }

  FpsConfig config_ = hv::testing::small_fps_config();
  std::optional<SceneContext> ctx_;
  std::optional<RtResources> rt_;
  // Stays empty throughout the fixture, so the renderer is given no presenter.
  std::optional<Presenter> off_screen_;
};

TEST_F(SceneSuiteFailures, EachFailurePostsItsOwnText) {
  // The replaced callables below refer to this object by reference, so it has to outlive every
  // renderer in the table.
  const SceneRenderer real = scene_renderer(*ctx_, rt_, off_screen_);
  auto without_pipeline = [&](RasterScene failing) {
    SceneRenderer r = real;
    // The failing scene is captured by value because the parameter is gone once without_pipeline
    // returns, while the callable is used later from the table.
    r.create_pipeline = [&real, failing](RasterScene scene) -> std::optional<vk::DeviceHandle<VkPipeline>> {
      if (scene == failing) return std::nullopt;
      return real.create_pipeline(scene);
    };
    return r;
  };
  // Warm-up frames have counters 0 and 1, the first timed frame 2.
  SceneRenderer failing_lighting = real;
  failing_lighting.raster_frame = [&real](const SceneDraw& draw, uint32_t counter) -> std::optional<double> {
    // Failing at counter 2 lets both warm-up frames succeed, so the error comes from the timed
    // part of the scene.
    if (draw.name == "Lighting" && counter == 2) return std::nullopt;
    return real.raster_frame(draw, counter);
  };
  SceneRenderer failing_shadows = real;
  failing_shadows.rt_frame = [&real](RtMode mode, uint32_t counter) -> std::optional<double> {
    if (mode == RtMode::Shadows && counter == 2) return std::nullopt;
    return real.rt_frame(mode, counter);
  };
  // The sustained run is the only one to draw Instancing after the
  // ray-traced scenes.
  bool traced = false;
  SceneRenderer failing_sustained = real;
  failing_sustained.rt_frame = [&real, &traced](RtMode mode, uint32_t counter) {
    traced = true;
    return real.rt_frame(mode, counter);
  };
  failing_sustained.raster_frame = [&real, &traced](const SceneDraw& draw, uint32_t counter) -> std::optional<double> {
    if (traced && draw.name == "Instancing" && counter == 2) return std::nullopt;
    return real.raster_frame(draw, counter);
  };

  using Texts = std::map<TaskId, std::string>;
  using Entries = std::vector<std::pair<std::string, std::string>>;  // scene, reason
  const std::string rt_failure = "the Vulkan ray-traced shadow scene could not complete on this GPU";
  struct Case {
    const char* what;
    SceneRenderer renderer;
    Texts texts;
    Entries unavailable;
    bool sustained;
  };
  // A lost Instancing pipeline hits two tasks, its own scene and the sustained run, yet adds one
  // unavailable entry. A failure in the sustained run alone adds none, because all six scenes have
  // been measured by then.
  const Case cases[] = {
      {"overdraw pipeline", without_pipeline(RasterScene::Overdraw),
       {{TaskId::FpsOverdraw, "1080p: N/A (pipeline creation failed)"}},
       {{"Overdraw", "the Vulkan overdraw pipeline could not be created"}}, true},
      {"instancing pipeline", without_pipeline(RasterScene::Instancing),
       {{TaskId::FpsInstancing, "1080p: N/A (pipeline creation failed)"},
        {TaskId::FpsSustained, "Instancing did not complete"}},
       {{"Instancing", "the Vulkan instancing pipeline could not be created"}}, false},
      {"lighting frame", failing_lighting,
       {{TaskId::FpsLighting, "1080p: N/A (render did not complete)"}},
       {{"Lighting", "the Lighting scene did not complete at 1080p"}}, true},
      {"RT shadows frame", failing_shadows,
       {{TaskId::FpsRtShadows, "1080p: N/A (hardware: " + rt_failure + ")"}},
       {{"RT Shadows", rt_failure}}, true},
      {"sustained frame", failing_sustained,
       {{TaskId::FpsSustained, "render did not complete"}}, {}, false},
  };
  const SceneSampling sampling{config_, "/"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with an empty recording, so the exact comparison below also catches a task
    // that finishes twice.
    Recorded rec;
    ProgressReporter reporter([&](const ProgressEvent& e) { rec.events.push_back(e); });
    const ResolutionResults out = run_scene_suite(*ctx_, c.renderer, reporter, config_.resolutions[0], true, sampling);

    for (const auto& [task, text] : c.texts) {
      EXPECT_EQ(rec.finished(task), std::vector<std::string>{text}) << task_label(task);
    }
    Entries unavailable;
    for (const UnavailableScene& u : out.unavailable) {
      EXPECT_EQ(u.resolution, "1080p");
      EXPECT_EQ(u.width, 64u);
      unavailable.emplace_back(u.name, u.reason);
    }
    // Compares order as well as content; the scene count after it follows from the size, for
    // example 6 - 1 = 5 when Overdraw is lost and 6 when only the sustained run fails.
    EXPECT_EQ(unavailable, c.unavailable);
    // Every other scene still ran and posted its rate.
    EXPECT_EQ(out.scenes.size(), 6 - c.unavailable.size());
    for (const FpsSceneName& scene : kFpsScenes) {
      // The texts of these tasks were compared above, and they do not end in a rate.
      if (c.texts.contains(scene.task)) continue;
      // Guards the [0] below. A failure returns from the whole test, so later cases are not run.
      ASSERT_EQ(rec.finished(scene.task).size(), 1u) << scene.name;
      EXPECT_TRUE(rec.finished(scene.task)[0].ends_with(" 1% low")) << rec.finished(scene.task)[0];
    }
    EXPECT_EQ(out.sustained.has_value(), c.sustained);
  }
}

// The driver resets the device at the first timed frame of Lighting: that
// scene and every later one of the resolution say why, the sustained run
// does not start, and nothing more is submitted to the device.
TEST_F(SceneSuiteFailures, LostDeviceEndsTheResolutionWithItsReason) {
  const SceneRenderer real = scene_renderer(*ctx_, rt_, off_screen_);
  SceneRenderer losing = real;
  losing.raster_frame = [&](const SceneDraw& draw, uint32_t counter) {
    if (draw.name == "Lighting" && counter == 2) ctx_->commands.lose_device_at = ctx_->commands.submissions() + 1;
    return real.raster_frame(draw, counter);
  };
  Recorded rec;
  ProgressReporter reporter([&](const ProgressEvent& e) { rec.events.push_back(e); });
  const ResolutionResults out =
      run_scene_suite(*ctx_, losing, reporter, config_.resolutions[0], true, SceneSampling{config_, "/"});
  const uint64_t submissions = ctx_->commands.submissions();

  const std::string lost = "the GPU driver reset the device";
  for (TaskId t : {TaskId::FpsLighting, TaskId::FpsParticles, TaskId::FpsRtReflections, TaskId::FpsRtShadows}) {
    EXPECT_EQ(rec.finished(t), std::vector<std::string>{"1080p: N/A (" + lost + ")"}) << task_label(t);
  }
  EXPECT_EQ(rec.finished(TaskId::FpsSustained), std::vector<std::string>{"failed: " + lost});
  std::vector<std::string> names;
  for (const UnavailableScene& u : out.unavailable) {
    EXPECT_EQ(u.reason, lost) << u.name;
    names.push_back(u.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Lighting", "Particles", "RT Reflections", "RT Shadows"}));
  ASSERT_EQ(out.scenes.size(), 2u);
  EXPECT_EQ(out.scenes[0].name, "Instancing");
  EXPECT_EQ(out.scenes[1].name, "Overdraw");
  EXPECT_FALSE(out.sustained);
  EXPECT_EQ(ctx_->commands.lose_device_at, submissions);  // the lost one was the last tried
}

// A presentation that stops during one scene is said in that scene's text
// only: the scenes before it were on screen throughout, those after it off.
TEST_F(SceneSuiteFailures, PresentationStoppingMidSceneIsSaidInThatScenesText) {
  const SceneRenderer real = scene_renderer(*ctx_, rt_, off_screen_);
  struct Case {
    const char* what;
    std::string stops_in;  // the scene whose frame 3 ends the presentation
    TaskId noted;
  };
  const Case cases[] = {
      {"a rasterised scene", "Overdraw", TaskId::FpsOverdraw},
      {"a ray-traced scene", "RT Reflections", TaskId::FpsRtReflections},
  };
  const SceneSampling sampling{config_, "/"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool window_open = true;
    SceneRenderer r = real;
    r.presenting = [&] { return window_open; };
    r.raster_frame = [&](const SceneDraw& draw, uint32_t counter) {
      if (draw.name == c.stops_in && counter == 3) window_open = false;
      return real.raster_frame(draw, counter);
    };
    r.rt_frame = [&](RtMode mode, uint32_t counter) {
      if (mode == RtMode::Reflections && c.stops_in == "RT Reflections" && counter == 3) window_open = false;
      return real.rt_frame(mode, counter);
    };
    Recorded rec;
    ProgressReporter reporter([&](const ProgressEvent& e) { rec.events.push_back(e); });
    run_scene_suite(*ctx_, r, reporter, config_.resolutions[0], true, sampling);
    std::vector<TaskId> tasks;
    for (const FpsSceneName& scene : kFpsScenes) tasks.push_back(scene.task);
    tasks.push_back(TaskId::FpsSustained);
    for (TaskId task : tasks) {
      ASSERT_EQ(rec.finished(task).size(), 1u) << task_label(task);
      const std::string text = rec.finished(task)[0];
      EXPECT_EQ(text.ends_with(kPresentationStoppedNote), task == c.noted) << text;
      EXPECT_EQ(text.find("N/A"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace hv
