#pragma once
// The rendered FPS section: every resolution's scene context, the timed
// rasterised and ray-traced scenes, the sustained run, and the assembly of
// the section's record.

#include <filesystem>
#include <optional>
#include <vector>

#include "bench/fps/fps_config.h"
#include "bench/fps/raster_scenes.h"
#include "core/progress.h"
#include "core/run_report.h"

namespace hv {

struct SceneContext;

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

// Warm-up, timed passes and statistics of one rasterised scene; none when a
// frame failed.
std::optional<FpsScene> measure_scene(SceneContext& ctx, const SceneDraw& draw, const FpsResolution& resolution,
                                      const SceneSampling& sampling);

struct SustainedResult {
  FpsScene scene;
  double stability_percent = 0;
};
// The windowed sustained run on the Instancing scene; reports its own task.
std::optional<SustainedResult> measure_sustained(SceneContext& ctx, const SceneDraw& instancing,
                                                 const FpsResolution& resolution, ProgressReporter& reporter,
                                                 const SceneSampling& sampling);

// Both ray-traced scenes (or their unavailable entries), reporting their tasks.
void measure_rt_scenes(SceneContext& ctx, ProgressReporter& reporter, const FpsResolution& resolution,
                       const SceneSampling& sampling, ResolutionResults& out);

// The four rasterised scenes, the ray-traced scenes and, when asked, the
// sustained run at one resolution.
ResolutionResults run_scene_suite(SceneContext& ctx, ProgressReporter& reporter, const FpsResolution& resolution,
                                  bool run_sustained, const SceneSampling& sampling);

// The whole section over the configured resolutions. Always a record: a
// machine without a usable device gets every scene as unavailable.
std::optional<FpsResult> measure_rendered_fps(ProgressReporter& reporter, bool present, const FpsConfig& config,
                                              const std::filesystem::path& root);

}  // namespace hv
