#pragma once
// The rendered FPS section: every resolution's scene context, the timed
// rasterised and ray-traced scenes, the sustained run, and the assembly of
// the section's record.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "bench/fps/fps_config.h"
#include "bench/fps/frame_timing.h"
#include "bench/fps/presenter.h"
#include "bench/fps/raster_scenes.h"
#include "bench/fps/rt_resources.h"
#include "bench/fps/scene_context.h"
#include "core/progress.h"
#include "core/run_report.h"

namespace hv {

// What one resolution contributes to the section.
struct ResolutionResults {
  std::vector<FpsScene> scenes;
  std::vector<UnavailableScene> unavailable;
  std::optional<FpsScene> sustained;
  double sustained_stability_percent = 0;
};

// Where the processor clock and thermal state are read from ("/" in the program).
struct SceneSampling {
  const FpsConfig& config;
  std::filesystem::path root;
};

// How one resolution's scenes get their pipelines and frames and say which
// scene runs. The section makes it from the resolution's objects; tests
// wrap it to make a pipeline or a frame fail.
struct SceneRenderer {
  std::function<std::optional<vk::DeviceHandle<VkPipeline>>(RasterScene)> create_pipeline;
  // Writes the uniform block for the frame counter and renders the frame.
  std::function<std::optional<double>(const SceneDraw&, uint32_t counter)> raster_frame;
  // Empty when the ray-traced scenes cannot run here.
  std::function<std::optional<double>(RtMode, uint32_t counter)> rt_frame;
  // Titles the presentation window while it is open.
  std::function<void(std::string_view title)> show;
  // Whether frames still go to the presentation window (empty: never).
  std::function<bool()> presenting;
};

// Appended to a scene's text when its presentation stopped part-way.
inline constexpr const char* kPresentationStoppedNote =
    "; presentation stopped mid-scene, the remaining frames rendered off screen";

// The renderer over one resolution's objects, which the resolution loop owns
// in creation order: the context, its ray-tracing resources, the presenter
// (closed by a frame that fails to present).
SceneRenderer scene_renderer(const SceneContext& ctx, const std::optional<RtResources>& rt,
                             std::optional<Presenter>& presenter);

// Warm-up, timed passes and statistics of one scene; none when a frame failed.
std::optional<FpsScene> measure_scene(const FrameFn& frame, std::string_view name, PassCounters counters,
                                      const FpsResolution& resolution, const SceneSampling& sampling);

struct SustainedResult {
  FpsScene scene;
  double stability_percent = 0;
};
// The windowed sustained run on the Instancing scene; reports its own task.
std::optional<SustainedResult> measure_sustained(const SceneRenderer& renderer, const SceneDraw& instancing,
                                                 const FpsResolution& resolution, ProgressReporter& reporter,
                                                 const SceneSampling& sampling);

// The four rasterised scenes, the ray-traced scenes (or their unavailable
// entries, with the context's reason) and, when asked, the sustained run at
// one resolution. Each scene begins with a step "{label} scene {k} of {n}",
// counted over all resolutions: `scenes_before` scenes came before this
// resolution's first.
ResolutionResults run_scene_suite(const SceneContext& ctx, const SceneRenderer& renderer, ProgressReporter& reporter,
                                  const FpsResolution& resolution, bool run_sustained, const SceneSampling& sampling,
                                  uint32_t scenes_before = 0);
// The same into `out`, scene by scene: when a stop unwinds it, `out` holds
// the scenes timed before it.
void run_scene_suite(const SceneContext& ctx, const SceneRenderer& renderer, ProgressReporter& reporter,
                     const FpsResolution& resolution, bool run_sustained, const SceneSampling& sampling,
                     uint32_t scenes_before, ResolutionResults& out);

// The whole section over the configured resolutions. Always a record: a
// machine without a usable device gets every scene as unavailable.
std::optional<FpsResult> measure_rendered_fps(ProgressReporter& reporter, bool present, const FpsConfig& config,
                                              const std::filesystem::path& root);
// The same into `out`: when a stop unwinds it, `out` holds the scenes timed
// before it.
void measure_rendered_fps(ProgressReporter& reporter, bool present, const FpsConfig& config,
                          const std::filesystem::path& root, std::optional<FpsResult>& out);

}  // namespace hv
