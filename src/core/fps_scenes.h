#pragma once
// The rendered FPS scenes and resolutions as every output names them: the
// scene suite runs them in this order, the text report and the run document
// list them, the upload payload keys its figures by them.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/progress.h"

namespace hv {

struct FpsSceneName {
  std::string_view name;            // "RT Shadows"
  TaskId task;                      // the scene's progress task
  std::string_view payload_prefix;  // "fpsRtShadows": upload keys "{prefix}Avg", "{prefix}{label}Low", ...
};

// Run order: the four rasterised scenes, then the two ray-traced ones.
inline constexpr std::array<FpsSceneName, 6> kFpsScenes = {{
    {"Instancing", TaskId::FpsInstancing, "fpsInstancing"},
    {"Overdraw", TaskId::FpsOverdraw, "fpsOverdraw"},
    {"Lighting", TaskId::FpsLighting, "fpsLighting"},
    {"Particles", TaskId::FpsParticles, "fpsParticles"},
    {"RT Reflections", TaskId::FpsRtReflections, "fpsRtReflections"},
    {"RT Shadows", TaskId::FpsRtShadows, "fpsRtShadows"},
}};
inline constexpr size_t kRasterSceneCount = 4;

struct FpsResolutionName {
  std::string_view label;
  uint32_t width;
  uint32_t height;
};

// Run order; the sustained test runs at the first one only.
inline constexpr std::array<FpsResolutionName, 3> kFpsResolutions = {{
    {"1080p", 1920, 1080},
    {"1440p", 2560, 1440},
    {"4K", 3840, 2160},
}};

}  // namespace hv
