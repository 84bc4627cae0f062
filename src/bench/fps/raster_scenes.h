#pragma once
// The four rasterised scenes: their table, pipelines, one frame off screen
// or on screen.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "bench/fps/camera.h"
#include "bench/fps/draw_split.h"
#include "bench/fps/presenter.h"
#include "bench/fps/scene_context.h"
#include "bench/gpu/vk_handle.h"
#include "core/fps_scenes.h"

namespace hv {

enum class Blend { Off, Alpha, Additive };

// In the order of the shared scene table, whose first four entries they are.
enum class RasterScene { Instancing, Overdraw, Lighting, Particles };

struct RasterSceneSpec {
  const char* vertex_entry;
  const char* fragment_entry;
  Vec3f eye;
  bool depth;
  Blend blend;
  uint32_t vertices;
  uint32_t draw_calls;
  const char* pipeline_failure;  // the reason when its pipeline cannot be created
};

// clang-format off
inline constexpr std::array<RasterSceneSpec, 4> kRasterScenes{{
    {"vs_cube", "fs_cube", {0, 3, 14}, true, Blend::Off, 36, 256,
     "the Vulkan instancing pipeline could not be created"},
    {"vs_overdraw", "fs_overdraw", {0, 3, 14}, false, Blend::Alpha, 6, 320,
     "the Vulkan overdraw pipeline could not be created"},
    {"vs_cube", "fs_lit", {0, 0, 11}, true, Blend::Off, 36, 256,
     "the Vulkan lighting pipeline could not be created"},
    {"vs_particles", "fs_particles", {0, 3, 14}, false, Blend::Additive, 6, 256,
     "the Vulkan particles pipeline could not be created"},
}};
// clang-format on

inline constexpr uint32_t kOverdrawLayers = 320;

static_assert(kRasterScenes.size() == kRasterSceneCount);

inline const RasterSceneSpec& spec_of(RasterScene scene) { return kRasterScenes[static_cast<size_t>(scene)]; }
inline const FpsSceneName& name_of(RasterScene scene) { return kFpsScenes[static_cast<size_t>(scene)]; }

// One rasterised scene ready to draw.
struct SceneDraw {
  std::string name;
  std::vector<VkBuffer> vertex_buffers;  // bound from binding 0
  VkPipeline pipeline = VK_NULL_HANDLE;
  Mat4 view_proj{};
  uint32_t vertex_count = 0;
  uint32_t instance_count = 0;
  uint32_t draw_calls = 0;
  std::vector<DrawRange> draws;  // the split of the instances over the draw calls
};

std::optional<vk::DeviceHandle<VkPipeline>> create_scene_pipeline(const SceneContext& ctx, RasterScene scene);

// The scene's buffers, camera and counts. Instancing and Lighting draw
// exactly the records of their grids.
SceneDraw scene_draw(const SceneContext& ctx, RasterScene scene, VkPipeline pipeline);

// Writes nothing: the caller has written the uniform block. Off screen, or
// through the presenter when there is one (see `render_timed_frame`). The
// frame time in seconds, or none when the frame failed.
std::optional<double> render_frame(const SceneContext& ctx, std::optional<Presenter>& presenter,
                                   const SceneDraw& draw);

}  // namespace hv
