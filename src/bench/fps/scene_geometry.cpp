/*
 * Builds the rasterised scenes' vertex data in ordinary memory: one cube, a grid of instance
 * records and a particle cloud. No state survives a call, so equal arguments give equal records.
 * Nothing here touches the GPU.
 */
#include "bench/fps/scene_geometry.h"

#include <algorithm>
#include <cmath>

namespace hv {
namespace {

using Vec3 = std::array<float, 3>;

Vec3 corner(const Vec3& n, const Vec3& u, const Vec3& v, float su, float sv) {
  return {(n[0] + su * u[0] + sv * v[0]) / 2, (n[1] + su * u[1] + sv * v[1]) / 2, (n[2] + su * u[2] + sv * v[2]) / 2};
}

constexpr std::array<std::array<float, 4>, 5> kGridPalette{{
    {0.99f, 0.45f, 0.35f, 1},
    {0.35f, 0.85f, 0.6f, 1},
    {0.4f, 0.65f, 0.99f, 1},
    {0.99f, 0.8f, 0.35f, 1},
    {0.8f, 0.5f, 0.95f, 1},
}};

constexpr std::array<std::array<float, 4>, 4> kParticlePalette{{
    {0.99f, 0.55f, 0.35f, 1},
    {0.4f, 0.8f, 1, 1},
    {0.7f, 0.95f, 0.6f, 1},
    {0.95f, 0.65f, 0.95f, 1},
}};

}  // namespace

std::vector<CubeVertex> cube_mesh() {
  struct Face {
    Vec3 n, u, v;
  };
  // In each row u × v = n, so the triangles c0-c1-c2 and c0-c2-c3 run counter-clockwise seen from
  // outside; swapping u and v would turn that face round. The first row with su = sv = -1 gives
  // the corner (-0.5, -0.5, 0.5).
  const Face faces[6] = {
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
  };
  std::vector<CubeVertex> out;
  out.reserve(36);
  for (const Face& f : faces) {
    const Vec3 c0 = corner(f.n, f.u, f.v, -1, -1), c1 = corner(f.n, f.u, f.v, 1, -1);
    const Vec3 c2 = corner(f.n, f.u, f.v, 1, 1), c3 = corner(f.n, f.u, f.v, -1, 1);
    for (const Vec3& p : {c0, c1, c2, c0, c2, c3}) out.push_back({p, f.n});
  }
  return out;
}

// The real count is the side cubed, not the nominal: the cube root of 256,000 is about 63.496, so
// the side is 63 and the grid holds 250,047.
uint32_t grid_side(uint32_t nominal) {
  return std::max<uint32_t>(1, static_cast<uint32_t>(std::round(std::cbrt(static_cast<double>(nominal)))));
}

std::vector<InstanceRecord> instance_grid(const GridShape& shape) {
  const uint32_t side = grid_side(shape.nominal);
  const float s = shape.spacing, k = shape.scale;
  // With side 63 and spacing 0.32 this is 9.92, so x and y run from -9.92 to 9.92, while z starts
  // at -depth_offset.
  const float half = static_cast<float>(side - 1) * s * 0.5f;
  std::vector<InstanceRecord> out;
  out.reserve(static_cast<size_t>(side) * side * side);
  for (uint32_t g = 0; g < side; ++g) {
    for (uint32_t i = 0; i < side; ++i) {
      for (uint32_t j = 0; j < side; ++j) {
        const size_t n = out.size();
        const float x = static_cast<float>(g) * s - half;
        const float y = static_cast<float>(i) * s - half;
        const float z = static_cast<float>(j) * s - shape.depth_offset;
        out.push_back({{k, 0, 0, 0, 0, k, 0, 0, 0, 0, k, 0, x, y, z, 1}, kGridPalette[n % 5]});
      }
    }
  }
  return out;
}

std::vector<ParticleRecord> particles(uint32_t count) {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  // Xorshift maps zero to zero, so the start must not be zero. Each particle takes four draws, for
  // x, y, z and size; an extra or reordered draw changes the particles.
  auto draw = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  // 24 bits fit a float exactly, so the result spans 0 to 1 with both ends included.
  auto unit = [](uint64_t r) { return static_cast<float>(r & 0xFFFFFF) / 16777215.0f; };
  std::vector<ParticleRecord> out;
  out.reserve(count);
  for (uint32_t p = 0; p < count; ++p) {
    const float x = unit(draw()) * 12 - 6;
    const float y = unit(draw()) * 8 - 4;
    const float z = unit(draw()) * 10 - 8;
    const float size = unit(draw()) * 0.09f + 0.03f;
    out.push_back({{x, y, z, size}, kParticlePalette[p % 4]});
  }
  return out;
}

}  // namespace hv
