#include "bench/fps/scene_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hv {
namespace {

using V3 = std::array<float, 3>;
V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST(CubeMesh, FacesPointOutAndWindCounterClockwise) {
  const auto mesh = cube_mesh();
  ASSERT_EQ(mesh.size() * sizeof(CubeVertex), 864u);
  const V3 first_normals[6] = {{0, 0, 1}, {0, 0, -1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (size_t t = 0; t < 12; ++t) {
    const CubeVertex* v = &mesh[t * 3];
    const V3 n = v[0].normal;
    EXPECT_EQ(n, first_normals[t / 2]) << t;
    // Seen from outside each triangle is counter-clockwise: its geometric
    // normal is the face normal, and the face lies on the half-unit plane.
    const V3 g = cross(sub(v[1].position, v[0].position), sub(v[2].position, v[0].position));
    EXPECT_GT(dot(g, n), 0.99f) << t;
    for (int k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(dot(v[k].position, n), 0.5f);
      for (float c : v[k].position) EXPECT_FLOAT_EQ(std::fabs(c), 0.5f);
      EXPECT_EQ(v[k].normal, n);
    }
  }
  // The two triangles of a face share c0 and c2.
  EXPECT_EQ(mesh[0].position, mesh[3].position);
  EXPECT_EQ(mesh[2].position, mesh[4].position);
}

TEST(InstanceGrid, SidesAndPlacement) {
  EXPECT_EQ(grid_side(256'000), 63u);
  EXPECT_EQ(grid_side(12'288), 23u);
  EXPECT_EQ(grid_side(64), 4u);
  EXPECT_EQ(grid_side(1), 1u);
  EXPECT_EQ(grid_side(0), 1u);

  const auto grid = instance_grid(kInstancingGrid);
  ASSERT_EQ(grid.size(), 250'047u);
  EXPECT_EQ(instance_grid(kLightingGrid).size(), 12'167u);

  const float half = 62 * 0.32f * 0.5f;
  const InstanceRecord& first = grid.front();
  EXPECT_EQ(first.model[0], 0.18f);
  EXPECT_EQ(first.model[5], 0.18f);
  EXPECT_EQ(first.model[10], 0.18f);
  EXPECT_FLOAT_EQ(first.model[12], -half);
  EXPECT_FLOAT_EQ(first.model[13], -half);
  EXPECT_FLOAT_EQ(first.model[14], -6.0f);
  EXPECT_EQ(first.model[15], 1.0f);
  // Running index (g * side + i) * side + j: j moves along z, g along x.
  EXPECT_FLOAT_EQ(grid[1].model[14], 0.32f - 6.0f);
  EXPECT_FLOAT_EQ(grid[63 * 63].model[12], 0.32f - half);
  const InstanceRecord& last = grid.back();
  EXPECT_FLOAT_EQ(last.model[12], half);
  EXPECT_FLOAT_EQ(last.model[13], half);
  EXPECT_FLOAT_EQ(last.model[14], 62 * 0.32f - 6.0f);
  EXPECT_EQ(grid[0].colour, (std::array<float, 4>{0.99f, 0.45f, 0.35f, 1}));
  EXPECT_EQ(grid[7].colour, (std::array<float, 4>{0.4f, 0.65f, 0.99f, 1}));
  EXPECT_EQ(grid[5].colour, grid[0].colour);
}

TEST(Particles, FixedSequenceInRange) {
  const auto p = particles(600'000);
  ASSERT_EQ(p.size(), 600'000u);
  // The first particle from the xorshift start 0x9E3779B97F4A7C15.
  EXPECT_FLOAT_EQ(p[0].centre_size[0], 5.404848575592041f);
  EXPECT_FLOAT_EQ(p[0].centre_size[1], -0.5507247447967529f);
  EXPECT_FLOAT_EQ(p[0].centre_size[2], -2.360166072845459f);
  EXPECT_FLOAT_EQ(p[0].centre_size[3], 0.07985109090805054f);
  for (size_t i = 0; i < p.size(); i += 997) {
    const auto& c = p[i].centre_size;
    EXPECT_TRUE(c[0] >= -6 && c[0] <= 6 && c[1] >= -4 && c[1] <= 4 && c[2] >= -8 && c[2] <= 2) << i;
    EXPECT_TRUE(c[3] >= 0.03f && c[3] <= 0.12f) << i;
  }
  EXPECT_EQ(p[1].colour, (std::array<float, 4>{0.4f, 0.8f, 1, 1}));
  EXPECT_EQ(p[4].colour, p[0].colour);
  // A shorter list is a prefix of the standard one.
  EXPECT_EQ(particles(3)[2].centre_size, p[2].centre_size);
}

}  // namespace
}  // namespace hv
