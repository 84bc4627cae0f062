/*
 * Builds the matrix that takes world positions to clip space. look_at derives an orthonormal
 * camera basis, scene_projection adds aspect and depth scaling, and multiply joins them with the
 * projection on the left, so the view acts first on column vectors.
 */
#include "bench/fps/camera.h"

#include <algorithm>
#include <cmath>

namespace hv {
namespace {

Vec3f sub(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3f cross(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A degenerate vector keeps a finite length so the matrix never holds NaN.
Vec3f normalize(const Vec3f& v) {
  const float len = std::max(std::sqrt(dot(v, v)), 1e-9f);
  return {v[0] / len, v[1] / len, v[2] / len};
}

}  // namespace

Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 out{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += at(a, r, k) * at(b, k, c);
      at(out, r, c) = sum;
    }
  }
  return out;
}

Mat4 look_at(const Vec3f& eye, const Vec3f& target, const Vec3f& up) {
  // z points from the target back to the eye, so the camera looks along -z. An `up` parallel to it
  // makes the cross product zero, which leaves x and y as zero vectors.
  const Vec3f z = normalize(sub(eye, target));
  const Vec3f x = normalize(cross(up, z));
  // Already unit length, since z and x are perpendicular unit vectors.
  const Vec3f y = cross(z, x);
  Mat4 m{};
  for (int i = 0; i < 3; ++i) {
    at(m, 0, i) = x[static_cast<size_t>(i)];
    at(m, 1, i) = y[static_cast<size_t>(i)];
    at(m, 2, i) = z[static_cast<size_t>(i)];
  }
  // The translation is the eye rotated into the basis and negated, so the eye itself lands on the
  // origin.
  at(m, 0, 3) = -dot(x, eye);
  at(m, 1, 3) = -dot(y, eye);
  at(m, 2, 3) = -dot(z, eye);
  at(m, 3, 3) = 1;
  return m;
}

Mat4 scene_projection(uint32_t width, uint32_t height) {
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  Mat4 p{};
  at(p, 0, 0) = 1.7320508f / aspect;
  at(p, 1, 1) = 1.7320508f;
  // With w = -z, depth at z = -0.1 is (0.1001 - 0.1001) / 0.1 = 0, and at z = -100 it is (100.1001
  // - 0.1001) / 100 = 1.
  at(p, 2, 2) = -1.001001f;
  at(p, 3, 2) = -1.0f;
  at(p, 2, 3) = -0.1001001f;
  return p;
}

Mat4 scene_view_proj(const Vec3f& eye, uint32_t width, uint32_t height) {
  return multiply(scene_projection(width, height), look_at(eye, {0, 0, 0}, {0, 1, 0}));
}

}  // namespace hv
