#include "bench/fps/scene_suite.h"
#include "suite/steps.h"

namespace hv {

void run_fps_step(ProgressReporter& reporter, const SuiteConfig& config, bool present, std::optional<FpsResult>& out) {
  measure_rendered_fps(reporter, present, config.fps, config.root, out);
}

}  // namespace hv
