#include "bench/fps/raster_stress.h"

#include <span>

#include "bench/fps/frame_capture.h"
#include "bench/fps/frame_stats.h"
#include "bench/fps/frame_timing.h"
#include "bench/fps/scene_suite.h"
#include "core/hashes.h"

namespace hv {

// The other scenes' data is made at its least, as the configuration's
// instance count is the Instancing grid's.
static_assert(kStressRasterScene == RasterScene::Instancing);

// Members in creation order: the renderer and the draw point into the
// context, which goes last, after its device has gone idle.
struct RasterStress::Objects {
  SceneContext ctx;
  vk::DeviceHandle<VkPipeline> pipeline;
  SceneDraw draw;
  std::optional<RtResources> rt;       // none: the scene traces no rays
  std::optional<Presenter> presenter;  // none: every frame stays off screen
  SceneRenderer renderer;
};

RasterStress::RasterStress(RasterStress&&) noexcept = default;
RasterStress& RasterStress::operator=(RasterStress&&) noexcept = default;
RasterStress::~RasterStress() = default;

std::expected<RasterStress, std::string> RasterStress::open(const RasterStressConfig& config) {
  const FpsResolution& r = config.resolution;
  FpsConfig fps;
  fps.instancing_instances = config.instances;
  fps.lighting_instances = 1;
  fps.particles = 0;
  std::optional<SceneContext> ctx = open_scene_context(r, false, fps);
  if (!ctx) return std::unexpected(render_target_refused_text(r));
  ctx->commands.lose_device_at = config.lose_device_at_submission;
  RasterStress s;
  s.resolution_ = r;
  s.objects_.reset(new Objects{std::move(*ctx)});
  Objects& o = *s.objects_;
  auto pipeline = create_scene_pipeline(o.ctx, kStressRasterScene);
  if (!pipeline) return std::unexpected(spec_of(kStressRasterScene).pipeline_failure);
  o.pipeline = std::move(*pipeline);
  o.draw = scene_draw(o.ctx, kStressRasterScene, o.pipeline.get());
  o.renderer = scene_renderer(o.ctx, o.rt, o.presenter);
  // One frame before the rounds, so that the first round's rate does not
  // carry what a driver does on a pipeline's first use.
  if (!o.renderer.raster_frame(o.draw, 0)) return std::unexpected(s.frame_failure());
  return s;
}

const std::string& RasterStress::device_name() const { return objects_->ctx.device_name; }

const std::string& RasterStress::scene_name() const { return objects_->draw.name; }

std::string RasterStress::frame_failure() const {
  if (const auto& failure = objects_->ctx.commands.device_failure()) return vk::device_failure_text(failure->result);
  return "a frame did not complete";
}

std::expected<double, std::string> RasterStress::frames_per_second(double seconds) {
  Objects& o = *objects_;
  // The section's sustained loop as one window, without a warm-up: the
  // frames of the last round and of opening keep the pipeline warm.
  FpsConfig loop;
  loop.warmup_frames = 0;
  loop.sustained_seconds = seconds;
  loop.sustained_window_seconds = seconds;
  const FrameFn frame = [&o](uint32_t counter) { return o.renderer.raster_frame(o.draw, counter); };
  const std::optional<SustainedFrames> frames = time_sustained(frame, steady_seconds, loop);
  if (!frames) return std::unexpected(frame_failure());
  return sustained_figures(frames->frame_times, frames->window_rates).avg;
}

std::expected<uint64_t, std::string> RasterStress::frame_digest(uint32_t counter, uint64_t seed) {
  Objects& o = *objects_;
  if (!o.renderer.raster_frame(o.draw, counter)) return std::unexpected(frame_failure());
  const std::optional<CapturedImage> image = capture_colour_target(o.ctx);
  if (!image) return std::unexpected(o.ctx.commands.device_failure() ? frame_failure()
                                                                     : "the checked frame could not be read back");
  return fold_digest(seed, std::as_bytes(std::span(image->rgba)));
}

}  // namespace hv
