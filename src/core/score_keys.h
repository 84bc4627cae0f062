#pragma once
// How the upload document names the FPS figures: each scene's name in a run
// and the prefix of its score keys, and the three resolutions with their
// labels ("fpsRtShadows" + "4K" + "Low"). The program writes these keys and
// the results server reads them back.

#include <array>
#include <cstdint>
#include <string_view>

namespace hv {

struct SceneKey {
  std::string_view name;
  std::string_view prefix;
};

// Drives both the unavailable entries and the FPS figures, in this order.
inline constexpr std::array<SceneKey, 6> kSceneKeys = {{
    {"Instancing", "fpsInstancing"},
    {"Overdraw", "fpsOverdraw"},
    {"Lighting", "fpsLighting"},
    {"Particles", "fpsParticles"},
    {"RT Reflections", "fpsRtReflections"},
    {"RT Shadows", "fpsRtShadows"},
}};

struct ScoreResolution {
  uint32_t width;
  uint32_t height;
  std::string_view label;
};

inline constexpr std::array<ScoreResolution, 3> kScoreResolutions = {{
    {1920, 1080, "1080p"},
    {2560, 1440, "1440p"},
    {3840, 2160, "4K"},
}};

}  // namespace hv
