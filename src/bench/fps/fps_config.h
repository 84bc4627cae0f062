#pragma once
// Sizes, counts and durations of the rendered FPS section. The defaults are
// the standard run; tests shrink them.

#include <cstdint>
#include <string>
#include <vector>

#include "core/fps_scenes.h"

namespace hv {

struct FpsResolution {
  std::string label;
  uint32_t width = 0;
  uint32_t height = 0;
};

inline std::vector<FpsResolution> standard_resolutions() {
  std::vector<FpsResolution> out;
  for (const FpsResolutionName& r : kFpsResolutions) out.push_back({std::string(r.label), r.width, r.height});
  return out;
}

struct FpsConfig {
  // In run order; the sustained test runs at the first one only.
  std::vector<FpsResolution> resolutions = standard_resolutions();
  uint32_t warmup_frames = 10;
  uint32_t passes = 3;
  double pass_seconds = 1.7;
  double sustained_seconds = 60.0;
  double sustained_window_seconds = 5.0;

  // Nominal counts of the scenes' geometry (the grids hold round(cbrt(N))^3).
  uint32_t instancing_instances = 256'000;
  uint32_t lighting_instances = 12'288;
  uint32_t particles = 600'000;

  // Device extensions treated as absent, as if the driver did not list them
  // (tests use it to take ray tracing away from a device that has it).
  std::vector<std::string> hidden_device_extensions;

  // Test seam: the submission with this number (from 1) on each resolution's
  // context fails as a lost device would; 0 never.
  uint64_t lose_device_at_submission = 0;
};

}  // namespace hv
