/*
 * Builds the CPU-side input of the ray-traced scenes: a triangle list, a camera and light block,
 * and a workgroup count. Geometry flows one way, from rt_scene_geometry, which places the floor
 * and the box centres, through add_box to add_triangle, which alone appends to the arrays. The
 * uniform block and workgroup count are computed separately from their arguments and share no
 * state with the geometry.
 */
#include "bench/fps/rt_scene.h"

#include "bench/fps/frame_timing.h"

namespace hv {
namespace {

using Vec3 = std::array<float, 3>;

void add_triangle(RtGeometry& g, const Vec3& a, const Vec3& b, const Vec3& c) {
  for (const Vec3& p : {a, b, c}) {
    // Taken before the push, so the index equals the slot the vertex is about to fill.
    g.indices.push_back(static_cast<uint32_t>(g.vertices.size()));
    g.vertices.push_back({p[0], p[1], p[2], 0});
  }
}

// Two counter-clockwise triangles (seen from outside) per face, faces in the
// order +z, -z, -x, +x, +y, -y; u x v is the face normal.
void add_box(RtGeometry& g, const Vec3& centre, float half) {
  struct Face {
    Vec3 n, u, v;
  };
  static constexpr Face faces[6] = {
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
  };
  auto corner = [&](const Face& f, float su, float sv) {
    Vec3 p;
    for (size_t i = 0; i < 3; ++i) {
      // For the +z face with su = -1 and sv = 1 this gives -1, 1, 1: left, top, front.
      const float sign = f.n[i] + su * f.u[i] + sv * f.v[i];  // always -1 or +1
      p[i] = sign > 0 ? centre[i] + half : centre[i] - half;
    }
    return p;
  };
  for (const Face& f : faces) {
    const Vec3 c0 = corner(f, -1, -1), c1 = corner(f, 1, -1), c2 = corner(f, 1, 1), c3 = corner(f, -1, 1);
    add_triangle(g, c0, c1, c2);
    add_triangle(g, c0, c2, c3);
  }
}

}  // namespace

RtGeometry rt_scene_geometry() {
  RtGeometry g;
  g.vertices.reserve(static_cast<size_t>(kRtExpectedTriangles) * 3);
  g.indices.reserve(static_cast<size_t>(kRtExpectedTriangles) * 3);
  const float y = -0.02f;
  add_triangle(g, {-40, y, -40}, {40, y, -40}, {40, y, 40});
  add_triangle(g, {-40, y, -40}, {40, y, 40}, {-40, y, 40});
  for (int a = 0; a < 20; ++a) {
    for (int b = 0; b < 20; ++b) {
      for (int c = 0; c < 20; ++c) {
        // Centres run from -6.27 to 6.27 in x. The lowest boxes have their base at y = 0, 0.02
        // above the floor.
        const Vec3 centre{0.66f * static_cast<float>(a) - 6.27f, 0.66f * static_cast<float>(b) + 0.24f,
                          0.66f * static_cast<float>(c) - 5.27f};
        add_box(g, centre, 0.24f);
      }
    }
  }
  return g;
}

RtUniform rt_uniform(uint32_t counter, RtMode mode) {
  return RtUniform{
      .eye = {0, 6.2f, 14, 1},
      .right = {1, 0, 0, 0},
      .up = {0, 0.98787713f, -0.15523782f, 0},
      .forward = {0, -0.15523782f, -0.98787713f, 0},
      .light_center = {4.5f, 10, 7, 1},
      .params = {animation_time(counter), mode == RtMode::Shadows ? 1.0f : 0.0f, 0, 0},
  };
}

DispatchGroups rt_dispatch_groups(uint32_t width, uint32_t height) {
  // Rounds up without the overflow that adding 7 first could cause: 1080 gives 135, 1081 gives
  // 136.
  return {width / 8 + (width % 8 != 0 ? 1 : 0), height / 8 + (height % 8 != 0 ? 1 : 0)};
}

}  // namespace hv
