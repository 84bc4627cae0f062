#include "bench/fps/scene_suite.h"

#include <fmt/format.h>

#include <array>

#include "bench/fps/frame_stats.h"
#include "bench/fps/frame_timing.h"
#include "bench/fps/machine_sample.h"
#include "bench/fps/presenter.h"
#include "bench/fps/rt_resources.h"
#include "bench/fps/scene_context.h"
#include "core/diagnostics.h"

namespace hv {
namespace {

// The two entries after the rasterised scenes in the shared table.
struct RtSceneSpec {
  const FpsSceneName& scene;
  RtMode mode;
  const char* failure;
};

const RtSceneSpec kRtScenes[2] = {
    {kFpsScenes[kRasterSceneCount], RtMode::Reflections,
     "the Vulkan ray-traced reflection scene could not complete on this GPU"},
    {kFpsScenes[kRasterSceneCount + 1], RtMode::Shadows,
     "the Vulkan ray-traced shadow scene could not complete on this GPU"},
};

UnavailableScene unavailable(std::string_view name, const FpsResolution& r, std::string reason) {
  return {std::string(name), r.width, r.height, r.label, std::move(reason)};
}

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

void title_window(SceneContext& ctx, std::string_view scene, const FpsResolution& r) {
  if (ctx.presenter) set_window_title(*ctx.presenter, scene_window_title(scene, r.label));
}

// Every task of the section gets the failure text; every scene is unavailable.
void resolution_failed(const FpsResolution& r, ProgressReporter& reporter, ResolutionResults& out) {
  const std::string text =
      fmt::format("{}: N/A (render target {}x{} could not be created)", r.label, r.width, r.height);
  for (const FpsSceneName& scene : kFpsScenes) reporter.finish(scene.task, text);
  reporter.finish(TaskId::FpsSustained, text);
  for (const FpsSceneName& scene : kFpsScenes) {
    out.unavailable.push_back(unavailable(scene.name, r,
                                          fmt::format("the {}x{} Vulkan render target could not be created", r.width,
                                                      r.height)));
  }
}

void prepare_ray_tracing(SceneContext& ctx) {
  if (!ctx.rt_unavailable_reason) {
    auto rt = build_rt_resources(ctx);
    if (rt) {
      ctx.rt = std::move(*rt);
      diagnostic("hardware ray tracing enabled for the RT Reflections and RT Shadows scenes");
      return;
    }
    ctx.rt_unavailable_reason = rt.error();
  }
  diagnostic(fmt::format("ray-traced FPS scenes unavailable: {}", *ctx.rt_unavailable_reason));
}

}  // namespace

std::optional<FpsScene> measure_scene(SceneContext& ctx, const SceneDraw& draw, const FpsResolution& resolution,
                                      const SceneSampling& sampling) {
  const FrameFn frame = [&](uint32_t counter) {
    write_scene_uniform(ctx, draw.view_proj, animation_time(counter));
    return render_frame(ctx, draw);
  };
  const auto passes = time_scene_passes(frame, steady_seconds(), sampling.config, PassCounters::Separated);
  if (!passes) return std::nullopt;
  return scene_record(draw.name, scene_figures(*passes), resolution, sampling);
}

std::optional<SustainedResult> measure_sustained(SceneContext& ctx, const SceneDraw& instancing,
                                                 const FpsResolution& resolution, ProgressReporter& reporter,
                                                 const SceneSampling& sampling) {
  reporter.start(TaskId::FpsSustained);
  title_window(ctx, "Sustained 60 s", resolution);
  const FrameFn frame = [&](uint32_t counter) {
    write_scene_uniform(ctx, instancing.view_proj, animation_time(counter));
    return render_frame(ctx, instancing);
  };
  const auto run = time_sustained(frame, steady_seconds(), sampling.config);
  if (!run) {
    reporter.finish(TaskId::FpsSustained, "render did not complete");
    return std::nullopt;
  }
  const SustainedFigures f = sustained_figures(run->frame_times, run->window_rates);
  SustainedResult out;
  out.scene = scene_record("Instancing", SceneFigures{f.avg, f.low1, f.p99_frame_time_ms, f.spread_percent, f.frames},
                           resolution, sampling);
  out.stability_percent = f.stability_percent;
  reporter.finish(TaskId::FpsSustained, fmt::format("{:.0f} fps over {:.0f} s, {:.0f}% stable", f.avg,
                                                    sampling.config.sustained_seconds, f.stability_percent));
  return out;
}

void measure_rt_scenes(SceneContext& ctx, ProgressReporter& reporter, const FpsResolution& resolution,
                       const SceneSampling& sampling, ResolutionResults& out) {
  if (!ctx.rt) {
    const std::string reason = ctx.rt_unavailable_reason.value_or("the ray-tracing resources were not built");
    for (const RtSceneSpec& s : kRtScenes) {
      reporter.finish(s.scene.task, fmt::format("{}: N/A (hardware: {})", resolution.label, reason));
      out.unavailable.push_back(unavailable(s.scene.name, resolution, reason));
    }
    return;
  }
  for (const RtSceneSpec& s : kRtScenes) {
    reporter.start(s.scene.task);
    title_window(ctx, s.scene.name, resolution);
    const FrameFn frame = [&](uint32_t counter) { return render_rt_frame(ctx, s.mode, counter); };
    const auto passes = time_scene_passes(frame, steady_seconds(), sampling.config, PassCounters::Continuous);
    if (!passes) {
      out.unavailable.push_back(unavailable(s.scene.name, resolution, s.failure));
      reporter.finish(s.scene.task, fmt::format("{}: N/A (hardware: {})", resolution.label, s.failure));
      continue;
    }
    out.scenes.push_back(scene_record(s.scene.name, scene_figures(*passes), resolution, sampling));
    reporter.finish(s.scene.task, rate_text(resolution, out.scenes.back()));
  }
}

ResolutionResults run_scene_suite(SceneContext& ctx, ProgressReporter& reporter, const FpsResolution& resolution,
                                  bool run_sustained, const SceneSampling& sampling) {
  ResolutionResults out;
  std::array<std::optional<vk::DeviceHandle<VkPipeline>>, 4> pipelines;
  for (size_t i = 0; i < pipelines.size(); ++i) {
    pipelines[i] = create_scene_pipeline(ctx, static_cast<RasterScene>(i));
  }
  for (size_t i = 0; i < pipelines.size(); ++i) {
    const auto scene = static_cast<RasterScene>(i);
    const FpsSceneName& name = name_of(scene);
    if (!pipelines[i]) {
      out.unavailable.push_back(unavailable(name.name, resolution, spec_of(scene).pipeline_failure));
      reporter.finish(name.task, fmt::format("{}: N/A (pipeline creation failed)", resolution.label));
      continue;
    }
    reporter.start(name.task);
    title_window(ctx, name.name, resolution);
    const SceneDraw draw = scene_draw(ctx, scene, pipelines[i]->get());
    if (auto measured = measure_scene(ctx, draw, resolution, sampling)) {
      out.scenes.push_back(std::move(*measured));
      reporter.finish(name.task, rate_text(resolution, out.scenes.back()));
    } else {
      out.unavailable.push_back(unavailable(name.name, resolution,
                                            fmt::format("the {} scene did not complete at {}", name.name,
                                                        resolution.label)));
      reporter.finish(name.task, fmt::format("{}: N/A (render did not complete)", resolution.label));
    }
  }
  measure_rt_scenes(ctx, reporter, resolution, sampling, out);
  if (run_sustained) {
    const auto& instancing = pipelines[static_cast<size_t>(RasterScene::Instancing)];
    if (!instancing) {
      reporter.finish(TaskId::FpsSustained, "Instancing did not complete");
    } else {
      const SceneDraw draw = scene_draw(ctx, RasterScene::Instancing, instancing->get());
      if (auto sustained = measure_sustained(ctx, draw, resolution, reporter, sampling)) {
        out.sustained = std::move(sustained->scene);
        out.sustained_stability_percent = sustained->stability_percent;
      }
    }
  }
  return out;
}

std::optional<FpsResult> measure_rendered_fps(ProgressReporter& reporter, bool present, const FpsConfig& config,
                                              const std::filesystem::path& root) {
  FpsResult result;
  std::optional<std::string> device;
  const SceneSampling sampling{config, root};
  for (size_t i = 0; i < config.resolutions.size(); ++i) {
    const FpsResolution& resolution = config.resolutions[i];
    ResolutionResults at;
    std::optional<SceneContext> ctx = open_scene_context(resolution, present, config);
    if (!ctx) {
      resolution_failed(resolution, reporter, at);
    } else {
      if (!device) device = ctx->device_name;
      prepare_ray_tracing(*ctx);
      if (present) {
        ctx->presenter = open_presenter(*ctx);
        diagnostic(presenter_status_line(ctx->presenter));
      }
      at = run_scene_suite(*ctx, reporter, resolution, i == 0, sampling);
      ctx.reset();  // everything of this resolution is released before the next
    }
    result.scenes.insert(result.scenes.end(), at.scenes.begin(), at.scenes.end());
    result.unavailable_scenes.insert(result.unavailable_scenes.end(), at.unavailable.begin(), at.unavailable.end());
    if (i == 0) {
      result.sustained = at.sustained;
      result.sustained_stability_percent = at.sustained_stability_percent;
    }
  }
  result.device = device.value_or("no Vulkan graphics device");
  return result;
}

}  // namespace hv
