#pragma once
// Vertex data of the rasterised scenes, laid out exactly as the vertex
// input of the pipelines reads it.

#include <array>
#include <cstdint>
#include <vector>

namespace hv {

struct CubeVertex {  // 24 bytes
  std::array<float, 3> position;
  std::array<float, 3> normal;
};

struct InstanceRecord {  // 80 bytes: model matrix as four columns, then the colour
  std::array<float, 16> model;
  std::array<float, 4> colour;
};

struct ParticleRecord {  // 32 bytes: centre and size, then the colour
  std::array<float, 4> centre_size;
  std::array<float, 4> colour;
};

static_assert(sizeof(CubeVertex) == 24 && sizeof(InstanceRecord) == 80 && sizeof(ParticleRecord) == 32);

// A unit cube centred on the origin: 36 vertices, two triangles per face.
std::vector<CubeVertex> cube_mesh();

struct GridShape {
  uint32_t nominal = 0;  // the instance count the scene is named for
  float spacing = 0;
  float depth_offset = 0;
  float scale = 0;
};
inline constexpr GridShape kInstancingGrid{256'000, 0.32f, 6.0f, 0.18f};
inline constexpr GridShape kLightingGrid{12'288, 0.55f, 4.0f, 0.45f};

// round(cbrt(nominal)), halves away from zero, at least 1.
uint32_t grid_side(uint32_t nominal);

// side^3 instances in a cube of cubes centred on x and y, pushed back along z.
std::vector<InstanceRecord> instance_grid(const GridShape& shape);

// Pseudo-random particles from a fixed xorshift start: the same every run.
std::vector<ParticleRecord> particles(uint32_t count);

}  // namespace hv
