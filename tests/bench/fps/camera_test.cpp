#include "bench/fps/camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hv {
namespace {

std::array<float, 4> transform(const Mat4& m, const std::array<float, 4>& v) {
  std::array<float, 4> out{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out[static_cast<size_t>(r)] += at(m, r, c) * v[static_cast<size_t>(c)];
  }
  return out;
}

TEST(Camera, ProjectionElements) {
  const Mat4 p = scene_projection(1920, 1080);
  EXPECT_FLOAT_EQ(at(p, 0, 0), 1.7320508f / (1920.0f / 1080.0f));
  EXPECT_FLOAT_EQ(at(p, 1, 1), 1.7320508f);
  EXPECT_FLOAT_EQ(at(p, 2, 2), -1.001001f);
  EXPECT_FLOAT_EQ(at(p, 3, 2), -1.0f);  // w = -z of the view
  EXPECT_FLOAT_EQ(at(p, 2, 3), -0.1001001f);
  EXPECT_EQ(at(p, 3, 3), 0.0f);
  // Column-major storage: the -1 sits in column 2, row 3.
  EXPECT_FLOAT_EQ(p[11], -1.0f);
  EXPECT_FLOAT_EQ(p[14], -0.1001001f);
}

TEST(Camera, ViewProjectionSeesTheOriginUpright) {
  for (const Vec3f& eye : {Vec3f{0, 3, 14}, Vec3f{0, 0, 11}}) {
    const Mat4 vp = scene_view_proj(eye, 1920, 1080);
    auto ndc = [&](float x, float y, float z) {
      auto c = transform(vp, {x, y, z, 1});
      return std::array<float, 3>{c[0] / c[3], c[1] / c[3], c[2] / c[3]};
    };
    const auto centre = ndc(0, 0, 0);
    EXPECT_NEAR(centre[0], 0, 1e-6);
    EXPECT_NEAR(centre[1], 0, 1e-6);
    EXPECT_GT(centre[2], 0);
    EXPECT_LT(centre[2], 1);
    // Up in the world is +y in clip space (the vertex shaders flip it for
    // the framebuffer), right is +x, and nearer is smaller depth.
    const float dist = std::sqrt(eye[1] * eye[1] + eye[2] * eye[2]);
    EXPECT_GT(ndc(0, 1, 0)[1], 0.05f);
    EXPECT_GT(ndc(1, 0, 0)[0], 0.05f);
    EXPECT_LT(ndc(0, 0, 1)[2], centre[2]);
    // A point on the near plane along the view axis has depth 0, on the far plane 1.
    auto along = [&](float d) {
      return ndc(eye[0] - eye[0] / dist * d, eye[1] - eye[1] / dist * d, eye[2] - eye[2] / dist * d);
    };
    EXPECT_NEAR(along(0.1f)[2], 0, 1e-4);
    EXPECT_NEAR(along(100)[2], 1, 1e-4);
  }
}

TEST(Camera, DegenerateLookAtStaysFinite) {
  const Mat4 m = look_at({0, 0, 0}, {0, 0, 0}, {0, 1, 0});
  for (float v : m) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace hv
