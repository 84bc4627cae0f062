#pragma once
// Camera matrices of the rasterised scenes: column-major 4x4 floats, clip
// depth from 0 to 1 (the vertex shaders flip y themselves).

#include <array>
#include <cstddef>
#include <cstdint>

namespace hv {

using Mat4 = std::array<float, 16>;  // column-major: element (row r, column c) at [c * 4 + r]
using Vec3f = std::array<float, 3>;

inline float& at(Mat4& m, int row, int col) { return m[static_cast<size_t>(col * 4 + row)]; }
inline float at(const Mat4& m, int row, int col) { return m[static_cast<size_t>(col * 4 + row)]; }

Mat4 multiply(const Mat4& a, const Mat4& b);

// Right-handed look-at towards `target` with the given up vector.
Mat4 look_at(const Vec3f& eye, const Vec3f& target, const Vec3f& up);

// 60° vertical field of view, near 0.1, far 100.
Mat4 scene_projection(uint32_t width, uint32_t height);

// projection * look_at(eye, origin, +y).
Mat4 scene_view_proj(const Vec3f& eye, uint32_t width, uint32_t height);

}  // namespace hv
