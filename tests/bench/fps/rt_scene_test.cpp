/*
 * Checks the data the CPU prepares for the ray-traced scenes: the triangle list, the uniform block
 * and the compute dispatch size. The geometry tests depend on a fixed order, two floor triangles
 * and then a 20 x 20 x 20 grid of boxes with twelve triangles each. Small vector helpers recompute
 * normals and dot products, so winding and camera are tested by their geometry.
 */
#include "bench/fps/rt_scene.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace hv {
namespace {

using V3 = std::array<float, 3>;
V3 xyz(const std::array<float, 4>& v) { return {v[0], v[1], v[2]}; }
V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST(RtScene, GeometryCountsAndLayout) {
  const RtGeometry g = rt_scene_geometry();
  // Two floor triangles plus 8,000 boxes of 12 make 96,002 triangles, and three indices each make
  // 288,006. No vertex is shared, so the vertex count is the same.
  ASSERT_EQ(g.indices.size(), 288'006u);
  ASSERT_EQ(g.vertices.size(), 288'006u);
  EXPECT_EQ(g.indices.size() / 3, kRtExpectedTriangles);
  for (size_t i = 0; i < g.indices.size(); i += 1009) EXPECT_EQ(g.indices[i], i);
  // The floor lies just below the lowest boxes, whose undersides are at y = 0.24 - 0.24 = 0.
  for (size_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(g.vertices[i][1], -0.02f);
  EXPECT_EQ(g.vertices[1], (std::array<float, 4>{40, -0.02f, -40, 0}));
  EXPECT_EQ(g.vertices[5], (std::array<float, 4>{-40, -0.02f, 40, 0}));
}

TEST(RtScene, BoxesWindOutwardOnTheirGrid) {
  const RtGeometry g = rt_scene_geometry();
  // Box (a, b, c) owns triangles 2 + 12 * ((a * 20 + b) * 20 + c) onwards.
  struct Box {
    int a, b, c;
  };
  for (const Box& box : {Box{0, 0, 0}, Box{19, 19, 19}, Box{3, 11, 7}}) {
    const V3 centre{0.66f * box.a - 6.27f, 0.66f * box.b + 0.24f, 0.66f * box.c - 5.27f};
    // c runs fastest. Box {3, 11, 7} is number (3 * 20 + 11) * 20 + 7 = 1427, so its triangles
    // start at 2 + 12 * 1427 = 17,126.
    const size_t first = 2 + 12 * static_cast<size_t>((box.a * 20 + box.b) * 20 + box.c);
    // In the order the faces are stored, two triangles per face, hence the t / 2 below.
    const V3 face_normals[6] = {{0, 0, 1}, {0, 0, -1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (size_t t = 0; t < 12; ++t) {
      const V3 v0 = xyz(g.vertices[(first + t) * 3]), v1 = xyz(g.vertices[(first + t) * 3 + 1]),
               v2 = xyz(g.vertices[(first + t) * 3 + 2]);
      const V3 n = cross(sub(v1, v0), sub(v2, v0));
      EXPECT_GT(dot(n, face_normals[t / 2]), 0) << t;  // counter-clockwise from outside
      for (const V3& v : {v0, v1, v2}) {
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(std::abs(v[k] - centre[k]), 0.24f, 1e-5f);
      }
    }
  }
}

TEST(RtScene, UniformBlock) {
  // Shaders find these fields by byte offset, so a reordered or resized member must fail here at
  // compile time.
  static_assert(offsetof(RtUniform, light_center) == 64 && offsetof(RtUniform, params) == 80);
  const RtUniform r = rt_uniform(0, RtMode::Reflections);
  EXPECT_EQ(r.eye, (std::array<float, 4>{0, 6.2f, 14, 1}));
  EXPECT_EQ(r.params, (std::array<float, 4>{0, 0, 0, 0}));
  const RtUniform s = rt_uniform(100, RtMode::Shadows);
  // The first value is the animation time, 1.6 s for frame 100; the second is 1 for shadows and 0
  // for reflections.
  EXPECT_EQ(s.params, (std::array<float, 4>{100 * 0.016f, 1, 0, 0}));
  // The camera basis is orthonormal and looks from the eye at (0, 4, 0).
  const V3 f = xyz(s.forward), u = xyz(s.up), rt = xyz(s.right);
  EXPECT_NEAR(dot(f, f), 1, 1e-6);
  EXPECT_NEAR(dot(u, u), 1, 1e-6);
  EXPECT_NEAR(dot(f, u), 0, 1e-6);
  EXPECT_NEAR(dot(f, rt), 0, 1e-6);
  const V3 to_target = sub({0, 4, 0}, xyz(s.eye));
  // With f of unit length, the squared projection equals the squared length only if both vectors
  // are parallel. The values are near 200, hence the wider tolerance.
  EXPECT_NEAR(dot(to_target, f) * dot(to_target, f), dot(to_target, to_target), 1e-3);
}

TEST(RtScene, DispatchGroups) {
  struct Case {
    uint32_t w, h, x, y;
  };
  // One group covers 8 x 8 pixels and a partial group counts in full: 9 pixels need 2 groups, 17
  // need 3 and 36 need 5.
  const Case cases[] = {{1920, 1080, 240, 135}, {2560, 1440, 320, 180}, {3840, 2160, 480, 270},
                        {1, 1, 1, 1},           {9, 17, 2, 3},          {64, 36, 8, 5}};
  for (const auto& c : cases) {
    const DispatchGroups g = rt_dispatch_groups(c.w, c.h);
    EXPECT_EQ(g.x, c.x) << c.w;
    EXPECT_EQ(g.y, c.y) << c.h;
  }
}

}  // namespace
}  // namespace hv
