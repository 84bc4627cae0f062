#pragma once
// Host-side data of the ray-traced scenes: the triangle soup, the uniform
// block and the dispatch size.

#include <array>
#include <cstdint>
#include <vector>

namespace hv {

inline constexpr uint32_t kRtExpectedTriangles = 96'002;

enum class RtMode : uint32_t { Reflections = 0, Shadows = 1 };

struct RtGeometry {
  std::vector<std::array<float, 4>> vertices;  // x, y, z, 0
  std::vector<uint32_t> indices;               // 0, 1, 2, ...: nothing shared
};

// The floor (two triangles), then 8,000 boxes of 12 triangles on a 20^3 grid.
RtGeometry rt_scene_geometry();

struct RtUniform {  // std140, six vec4
  std::array<float, 4> eye;
  std::array<float, 4> right;
  std::array<float, 4> up;
  std::array<float, 4> forward;
  std::array<float, 4> light_center;
  std::array<float, 4> params;  // time, mode (1 shadows, 0 reflections), 0, 0
};
static_assert(sizeof(RtUniform) == 96);

RtUniform rt_uniform(uint32_t counter, RtMode mode);

struct DispatchGroups {
  uint32_t x = 0;
  uint32_t y = 0;
};

// 8 x 8 workgroups covering the image.
DispatchGroups rt_dispatch_groups(uint32_t width, uint32_t height);

}  // namespace hv
