#include "bench/fps/scene_suite.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "bench/fps/frame_stats.h"
#include "bench/fps/frame_timing.h"
#include "bench/fps/machine_sample.h"
#include "bench/fps/rate_title.h"
#include "bench/gpu/compute_context.h"
#include "core/diagnostics.h"
#include "core/no_vulkan.h"

namespace hv {
namespace {

// The two entries after the rasterised scenes in the shared table.
struct RtSceneSpec {
  const FpsSceneName& scene;
  RtMode mode;
  const char* failure;
};

// The indices rely on kFpsScenes listing the rasterised scenes first, then reflections, then
// shadows. Reordering that table would pair a mode with another scene's name and task.
const RtSceneSpec kRtScenes[2] = {
    {kFpsScenes[kRasterSceneCount], RtMode::Reflections,
     "the Vulkan ray-traced reflection scene could not complete on this GPU"},
    {kFpsScenes[kRasterSceneCount + 1], RtMode::Shadows,
     "the Vulkan ray-traced shadow scene could not complete on this GPU"},
};

UnavailableScene unavailable(std::string_view name, const FpsResolution& r, std::string reason) {
  return {std::string(name), r.width, r.height, r.label, std::move(reason)};
}

// The clock and thermal state are read while the record is built, which is after the scene's
// frames have been timed, so the reads add nothing to the frame times.
FpsScene scene_record(std::string_view name, const SceneFigures& f, const FpsResolution& r,
                      const SceneSampling& s) {
  FpsScene scene;
  scene.name = name;
  scene.avg = f.avg;
  scene.low1 = f.low1;
  scene.frames = f.frames;
  scene.width = r.width;
  scene.height = r.height;
  scene.resolution = r.label;
  scene.p99_frame_time_ms = f.p99_frame_time_ms;
  scene.clock_mhz = cpu_clock_mhz(s.root);
  scene.thermal_state = thermal_state(s.root);
  scene.spread_percent = f.spread_percent;
  return scene;
}

std::string rate_text(const FpsResolution& r, const FpsScene& s) {
  return fmt::format("{}: {:.0f} fps, {:.0f} 1% low", r.label, s.avg, s.low1);
}

// The scene's frames with the window's title following their rate. The
// title changes after a frame has returned its time, so no timed frame
// contains a call to the window system.
FrameFn titled_frames(FrameFn frame, const SceneRenderer& renderer, std::string_view scene, const FpsResolution& r) {
  RateTitle title(scene, r.label, now_seconds());
  renderer.show(title.first());
  return [frame = std::move(frame), &renderer, title = std::move(title)](uint32_t counter) mutable {
    std::optional<double> t = frame(counter);
    if (t) {
      if (std::optional<std::string> next = title.after_frame(now_seconds())) renderer.show(*next);
    }
    return t;
  };
}

bool on_screen(const SceneRenderer& renderer) { return renderer.presenting && renderer.presenting(); }

// A measured scene's text, saying so when it began on screen and ended off it:
// its frame times then mix the two paths.
std::string measured_text(std::string text, bool began_on_screen, const SceneRenderer& renderer) {
  if (began_on_screen && !on_screen(renderer)) text += kPresentationStoppedNote;
  return text;
}

// The returned function holds references only, so the renderer and the draw must outlive it.
// Callers keep the draw in a local variable or parameter until timing has returned.
FrameFn raster_frames(const SceneRenderer& renderer, const SceneDraw& draw) {
  return [&renderer, &draw](uint32_t counter) { return renderer.raster_frame(draw, counter); };
}

// Every scene of the resolution is unavailable, with the reason the run
// document has always given.
void resolution_unavailable(const FpsResolution& r, ResolutionResults& out) {
  for (const FpsSceneName& scene : kFpsScenes) {
    out.unavailable.push_back(unavailable(scene.name, r, render_target_refused_text(r)));
  }
}

// Every task of the section gets the failure text; every scene is unavailable.
void resolution_failed(const FpsResolution& r, ProgressReporter& reporter, ResolutionResults& out) {
  const std::string text =
      fmt::format("{}: N/A (render target {}x{} could not be created)", r.label, r.width, r.height);
  for (const FpsSceneName& scene : kFpsScenes) reporter.finish(scene.task, text);
  reporter.finish(TaskId::FpsSustained, text);
  resolution_unavailable(r, out);
}

// No Vulkan driver answers at all: each task says so once, for every
// resolution at a time, since none of them can be tried.
void no_driver(const FpsConfig& config, ProgressReporter& reporter, ResolutionResults& out) {
  const std::string text = fmt::format("N/A ({})", kNoVulkanDriverText);
  for (const FpsSceneName& scene : kFpsScenes) reporter.finish(scene.task, text);
  reporter.finish(TaskId::FpsSustained, text);
  for (const FpsResolution& r : config.resolutions) resolution_unavailable(r, out);
}

// The ray-tracing resources, or none with the context's reason set; writes
// which of the two it is.
std::optional<RtResources> prepare_ray_tracing(SceneContext& ctx) {
  // On return the context has a reason exactly when no resources are returned. A device already
  // ruled out when the context was opened skips the build and keeps its first reason.
  if (!ctx.rt_unavailable_reason) {
    auto rt = build_rt_resources(ctx);
    if (rt) {
      diagnostic("hardware ray tracing enabled for the RT Reflections and RT Shadows scenes");
      return std::move(*rt);
    }
    ctx.rt_unavailable_reason = rt.error();
  }
  diagnostic(fmt::format("ray-traced FPS scenes unavailable: {}", *ctx.rt_unavailable_reason));
  return std::nullopt;
}

// The reason every later scene on the context cannot run, once its device
// was lost or stopped answering.
std::optional<std::string> device_ended(const SceneContext& ctx) {
  if (const auto& failure = ctx.commands.device_failure()) return vk::device_failure_text(failure->result);
  return std::nullopt;
}

void scene_lost(const FpsSceneName& scene, const FpsResolution& r, const std::string& reason,
                ProgressReporter& reporter, ResolutionResults& out) {
  out.unavailable.push_back(unavailable(scene.name, r, reason));
  reporter.finish(scene.task, fmt::format("{}: N/A ({})", r.label, reason));
}

// The step that opens a scene, before its warm-up: the scene's number over
// the whole section.
struct SceneSteps {
  // `next` is the number of the last scene counted, so begin() raises it before reporting.
  // Starting from 6, the first scene is reported as number 7.
  const ProgressReporter& reporter;
  const FpsResolution& resolution;
  uint32_t next;
  uint32_t total;

  void begin(TaskId task) {
    ++next;
    reporter.step(task, fmt::format("{} scene {} of {}", resolution.label, next, total), next, total);
  }
};

void measure_rt_scenes(const SceneContext& ctx, const SceneRenderer& renderer, ProgressReporter& reporter,
                       const FpsResolution& resolution, const SceneSampling& sampling, SceneSteps& steps,
                       ResolutionResults& out) {
  if (!renderer.rt_frame) {
    const std::string reason = ctx.rt_unavailable_reason.value_or("the ray-tracing resources were not built");
    for (const RtSceneSpec& s : kRtScenes) {
      reporter.finish(s.scene.task, fmt::format("{}: N/A (hardware: {})", resolution.label, reason));
      out.unavailable.push_back(unavailable(s.scene.name, resolution, reason));
    }
    return;
  }
  for (const RtSceneSpec& s : kRtScenes) {
    if (std::optional<std::string> reason = device_ended(ctx)) {
      ++steps.next;
      scene_lost(s.scene, resolution, *reason, reporter, out);
      continue;
    }
    reporter.start(s.scene.task);
    steps.begin(s.scene.task);
    const bool began_on_screen = on_screen(renderer);
    const FrameFn frame = titled_frames([&](uint32_t counter) { return renderer.rt_frame(s.mode, counter); }, renderer,
                                        s.scene.name, resolution);
    auto scene = measure_scene(frame, s.scene.name, PassCounters::Continuous, resolution, sampling);
    if (!scene && device_ended(ctx)) {
      scene_lost(s.scene, resolution, *device_ended(ctx), reporter, out);
      continue;
    }
    if (!scene) {
      out.unavailable.push_back(unavailable(s.scene.name, resolution, s.failure));
      reporter.finish(s.scene.task, fmt::format("{}: N/A (hardware: {})", resolution.label, s.failure));
      continue;
    }
    out.scenes.push_back(std::move(*scene));
    reporter.finish(s.scene.task, measured_text(rate_text(resolution, out.scenes.back()), began_on_screen, renderer));
  }
}

}  // namespace

SceneRenderer scene_renderer(const SceneContext& ctx, const std::optional<RtResources>& rt,
                             std::optional<Presenter>& presenter) {
  SceneRenderer r;
  r.create_pipeline = [&ctx](RasterScene scene) { return create_scene_pipeline(ctx, scene); };
  r.raster_frame = [&ctx, &presenter](const SceneDraw& draw, uint32_t counter) {
    write_scene_uniform(ctx, draw.view_proj, animation_time(counter));
    return render_frame(ctx, presenter, draw);
  };
  if (rt) {
    r.rt_frame = [&ctx, &rt, &presenter](RtMode mode, uint32_t counter) {
      return render_rt_frame(ctx, *rt, presenter, mode, counter);
    };
  }
  r.show = [&presenter](std::string_view title) {
    if (presenter) presenter->window.set_title(title);
  };
  r.presenting = [&presenter] { return presenter.has_value(); };
  return r;
}

std::optional<FpsScene> measure_scene(const FrameFn& frame, std::string_view name, PassCounters counters,
                                      const FpsResolution& resolution, const SceneSampling& sampling) {
  // A single failed frame discards the whole scene: no figures are worked out from the passes that
  // did finish.
  const auto passes = time_scene_passes(frame, steady_seconds, sampling.config, counters);
  if (!passes) return std::nullopt;
  return scene_record(name, scene_figures(*passes), resolution, sampling);
}

std::optional<SustainedResult> measure_sustained(const SceneRenderer& renderer, const SceneDraw& instancing,
                                                 const FpsResolution& resolution, ProgressReporter& reporter,
                                                 const SceneSampling& sampling) {
  // A stop asked for during the last scene ends the run here rather than a
  // minute later; one asked for during the minute, at the next window.
  reporter.check_stop();
  reporter.start(TaskId::FpsSustained);
  const bool began_on_screen = on_screen(renderer);
  const FpsConfig& config = sampling.config;
  const auto windows = uint32_t(std::ceil(config.sustained_seconds / config.sustained_window_seconds));
  const auto window_closed = [&](uint32_t closed) {
    reporter.step(TaskId::FpsSustained, fmt::format("window {} of {}", closed, windows), closed, windows);
  };
  const auto run = time_sustained(titled_frames(raster_frames(renderer, instancing), renderer, "Sustained 60 s", resolution),
                                  steady_seconds, config, window_closed);
  if (!run) {
    reporter.finish(TaskId::FpsSustained, "render did not complete");
    return std::nullopt;
  }
  const SustainedFigures f = sustained_figures(run->frame_times, run->window_rates);
  SustainedResult out;
  out.scene = scene_record(instancing.name,
                           SceneFigures{f.avg, f.low1, f.p99_frame_time_ms, f.spread_percent, f.frames}, resolution,
                           sampling);
  out.stability_percent = f.stability_percent;
  reporter.finish(TaskId::FpsSustained,
                  measured_text(fmt::format("{:.0f} fps over {:.0f} s, {:.0f}% stable", f.avg,
                                            sampling.config.sustained_seconds, f.stability_percent),
                                began_on_screen, renderer));
  return out;
}

ResolutionResults run_scene_suite(const SceneContext& ctx, const SceneRenderer& renderer, ProgressReporter& reporter,
                                  const FpsResolution& resolution, bool run_sustained, const SceneSampling& sampling,
                                  uint32_t scenes_before) {
  ResolutionResults out;
  run_scene_suite(ctx, renderer, reporter, resolution, run_sustained, sampling, scenes_before, out);
  return out;
}

void run_scene_suite(const SceneContext& ctx, const SceneRenderer& renderer, ProgressReporter& reporter,
                     const FpsResolution& resolution, bool run_sustained, const SceneSampling& sampling,
                     uint32_t scenes_before, ResolutionResults& out) {
  const auto total = uint32_t(sampling.config.resolutions.size() * kFpsScenes.size());
  SceneSteps steps{reporter, resolution, scenes_before, std::max(total, scenes_before + uint32_t(kFpsScenes.size()))};
  std::array<std::optional<vk::DeviceHandle<VkPipeline>>, kRasterSceneCount> pipelines;
  for (size_t i = 0; i < pipelines.size(); ++i) pipelines[i] = renderer.create_pipeline(static_cast<RasterScene>(i));
  for (size_t i = 0; i < pipelines.size(); ++i) {
    const auto scene = static_cast<RasterScene>(i);
    const FpsSceneName& name = name_of(scene);
    if (std::optional<std::string> reason = device_ended(ctx)) {
      ++steps.next;
      scene_lost(name, resolution, *reason, reporter, out);
      continue;
    }
    if (!pipelines[i]) {
      ++steps.next;
      out.unavailable.push_back(unavailable(name.name, resolution, spec_of(scene).pipeline_failure));
      reporter.finish(name.task, fmt::format("{}: N/A (pipeline creation failed)", resolution.label));
      continue;
    }
    reporter.start(name.task);
    steps.begin(name.task);
    const bool began_on_screen = on_screen(renderer);
    const SceneDraw draw = scene_draw(ctx, scene, pipelines[i]->get());
    if (auto measured = measure_scene(titled_frames(raster_frames(renderer, draw), renderer, name.name, resolution),
                                      name.name, PassCounters::Separated, resolution, sampling)) {
      out.scenes.push_back(std::move(*measured));
      reporter.finish(name.task, measured_text(rate_text(resolution, out.scenes.back()), began_on_screen, renderer));
    } else if (std::optional<std::string> reason = device_ended(ctx)) {
      scene_lost(name, resolution, *reason, reporter, out);
    } else {
      out.unavailable.push_back(unavailable(
          name.name, resolution, fmt::format("the {} scene did not complete at {}", name.name, resolution.label)));
      reporter.finish(name.task, fmt::format("{}: N/A (render did not complete)", resolution.label));
    }
  }
  measure_rt_scenes(ctx, renderer, reporter, resolution, sampling, steps, out);
  if (run_sustained) {
    const auto& instancing = pipelines[static_cast<size_t>(RasterScene::Instancing)];
    if (std::optional<std::string> reason = device_ended(ctx)) {
      reporter.finish(TaskId::FpsSustained, "failed: " + *reason);
    } else if (!instancing) {
      reporter.finish(TaskId::FpsSustained, "Instancing did not complete");
    } else {
      const SceneDraw draw = scene_draw(ctx, RasterScene::Instancing, instancing->get());
      if (auto sustained = measure_sustained(renderer, draw, resolution, reporter, sampling)) {
        out.sustained = std::move(sustained->scene);
        out.sustained_stability_percent = sustained->stability_percent;
      }
    }
  }
}

namespace {

void merge_resolution(FpsResult& result, const ResolutionResults& at, bool first) {
  result.scenes.insert(result.scenes.end(), at.scenes.begin(), at.scenes.end());
  result.unavailable_scenes.insert(result.unavailable_scenes.end(), at.unavailable.begin(), at.unavailable.end());
  if (first) {
    result.sustained = at.sustained;
    result.sustained_stability_percent = at.sustained_stability_percent;
  }
}

}  // namespace

void measure_rendered_fps(ProgressReporter& reporter, bool present, const FpsConfig& config,
                          const std::filesystem::path& root, std::optional<FpsResult>& out) {
  FpsResult& result = out.emplace();
  const SceneSampling sampling{config, root};
  for (size_t i = 0; i < config.resolutions.size(); ++i) {
    const FpsResolution& resolution = config.resolutions[i];
    ResolutionResults at;
    // The resolution's objects in creation order, released in reverse at the
    // end of its turn, before the next resolution opens its own.
    std::optional<SceneContext> ctx = open_scene_context(resolution, present, config);
    if (!ctx && i == 0 && !probe_compute_device().no_driver_detail.empty()) {
      no_driver(config, reporter, at);
      merge_resolution(result, at, true);
      break;
    }
    if (!ctx) {
      resolution_failed(resolution, reporter, at);
    } else {
      ctx->commands.lose_device_at = config.lose_device_at_submission;
      if (result.device.empty()) result.device = ctx->device_name;
      const std::optional<RtResources> rt = prepare_ray_tracing(*ctx);
      std::optional<Presenter> presenter;
      if (present) {
        presenter = open_presenter(*ctx);
        diagnostic(presenter_status_line(presenter));
      }
      try {
        run_scene_suite(*ctx, scene_renderer(*ctx, rt, presenter), reporter, resolution, i == 0, sampling,
                        uint32_t(i * kFpsScenes.size()), at);
      } catch (const StopRequested&) {
        // A stop keeps the scenes this resolution timed before it.
        merge_resolution(result, at, i == 0);
        throw;
      }
    }
    merge_resolution(result, at, i == 0);
  }
  if (result.device.empty()) result.device = "no Vulkan graphics device";
}

std::optional<FpsResult> measure_rendered_fps(ProgressReporter& reporter, bool present, const FpsConfig& config,
                                              const std::filesystem::path& root) {
  std::optional<FpsResult> out;
  measure_rendered_fps(reporter, present, config, root, out);
  return out;
}

}  // namespace hv
