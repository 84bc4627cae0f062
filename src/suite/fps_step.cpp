/*
 * Hands the reporter, FPS settings and root to the rendered measurement, returning its result
 * unchanged.
 */
#include "bench/fps/scene_suite.h"
#include "suite/steps.h"

namespace hv {

std::optional<FpsResult> run_fps_step(ProgressReporter& reporter, const SuiteConfig& config, bool present) {
  return measure_rendered_fps(reporter, present, config.fps, config.root);
}

}  // namespace hv
