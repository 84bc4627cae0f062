/*
 * Computes on the CPU, in double precision, the colour that one pixel of each benchmark scene
 * should have, for comparison with the GPU image. For the cube scenes raster_ray() makes a camera
 * ray, trace_grid() finds the cube it meets and shade_cube() or shade_lit() colours the hit;
 * particles_pixel() sums sprites along the same kind of ray. overdraw_pixel() needs only the pixel
 * position, and rt_pixel() builds its own ray and traces the triangle list. Nothing is kept
 * between calls. The constants repeat those of the shaders, so a change to a scene's look has to
 * be made in both places.
 */
#include "scene_reference.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hv::testing {
namespace {

V3 add(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 mul(const V3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// The vector must not be zero, or the division yields NaN in each channel.
V3 normalize(const V3& v) { return mul(v, 1.0 / std::sqrt(dot(v, v))); }
V3 rgb(const std::array<float, 4>& c) { return {c[0], c[1], c[2]}; }
V3 mix(const V3& a, const V3& b, double t) { return add(a, mul(sub(b, a), t)); }
// Smooth step from 0 at e0 to 1 at e1. The edges may be given in falling order: ramp(0.48, 0.18,
// x) is 1 up to 0.18, 0.5 at 0.33 and 0 from 0.48 on. They must differ.
double ramp(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}
V3 from4(const std::array<float, 4>& v) { return {v[0], v[1], v[2]}; }

}  // namespace

// Clamps first, then rounds to nearest, as storing to an 8-bit target does: 0.02 becomes 5 and
// anything above 1 becomes 255.
int to_unorm8(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// The camera looks from the eye at the origin, with z pointing backwards. The eye must not lie on
// the y axis, where the cross product with the up vector vanishes.
Ray raster_ray(const std::array<float, 3>& eye, double px, double py, uint32_t width, uint32_t height) {
  const V3 e{eye[0], eye[1], eye[2]};
  const V3 z = normalize(e);
  const V3 x = normalize(cross({0, 1, 0}, z));
  const V3 y = cross(z, x);
  const double aspect = static_cast<double>(width) / height;
  const double ndc_x = px / width * 2 - 1;
  const double ndc_up = -(py / height * 2 - 1);  // the vertex shaders flip y for the framebuffer
  // 1.7320508 is the square root of 3, the cotangent of 30 degrees, so the vertical field of view
  // is 60 degrees.
  const double tan_half = 1 / 1.7320508;
  return {e, normalize(add(mul(z, -1), add(mul(x, ndc_x * aspect * tan_half), mul(y, ndc_up * tan_half))))};
}

// Intersects the ray with each cube as three pairs of parallel planes and keeps the nearest
// visible hit. ray.dir and view_axis must be unit vectors.
std::optional<CubeHit> trace_grid(const std::vector<InstanceRecord>& grid, const Ray& ray, const V3& view_axis) {
  std::optional<CubeHit> best;
  double best_t = std::numeric_limits<double>::infinity();
  // The near plane is 0.1 away along the view axis; a slanted ray travels further to reach it, so
  // the distance is converted to one along the ray.
  const double near_t = 0.1 / dot(ray.dir, view_axis);
  for (size_t n = 0; n < grid.size(); ++n) {
    const auto& m = grid[n].model;
    // Assumes model matrices of uniform scale and translation only: the scale of the unit cube is
    // in m[0], so 0.18 gives a half side of 0.09. A rotated cube would be traced wrongly.
    const double half = m[0] * 0.5;
    const V3 centre{m[12], m[13], m[14]};
    double t0 = -std::numeric_limits<double>::infinity(), t1 = std::numeric_limits<double>::infinity();
    int enter_axis = -1, exit_axis = -1;
    bool missed = false;
    for (int a = 0; a < 3 && !missed; ++a) {
      const double lo = centre[a] - half - ray.origin[a], hi = centre[a] + half - ray.origin[a];
      // A ray parallel to this pair of planes would divide by about zero. It misses unless its
      // origin lies between them, and otherwise this axis sets no limit.
      if (std::abs(ray.dir[a]) < 1e-15) {
        if (lo > 0 || hi < 0) missed = true;
        continue;
      }
      double ta = lo / ray.dir[a], tb = hi / ray.dir[a];
      if (ta > tb) std::swap(ta, tb);
      // The ray is inside the cube from its last entry to its first exit. The axis that sets each
      // limit tells which face was crossed.
      if (ta > t0) {
        t0 = ta;
        enter_axis = a;
      }
      if (tb < t1) {
        t1 = tb;
        exit_axis = a;
      }
    }
    if (missed || t0 > t1 || enter_axis < 0) continue;
    // A cube cut open by the near plane shows its far faces from inside;
    // the shaders light them with their outward normals.
    const bool inside = t0 < near_t;
    const double t = inside ? t1 : t0;
    // Also drops cubes wholly behind the near plane, since t is then their exit.
    if (t < near_t || t >= best_t) continue;
    const int axis = inside ? exit_axis : enter_axis;
    best_t = t;
    CubeHit hit;
    hit.instance = n;
    hit.normal = {0, 0, 0};
    // Entering along +x crosses the low face, normal -1; leaving along +x crosses the high face,
    // normal +1. A negative direction reverses both.
    hit.normal[axis] = (ray.dir[axis] > 0) == inside ? 1 : -1;
    hit.point = add(ray.origin, mul(ray.dir, t));
    best = hit;
  }
  return best;
}

V3 shade_cube(const std::array<float, 4>& colour, const V3& n, double time) {
  V3 c = mul(rgb(colour), 0.025);
  for (int i = 0; i < 3; ++i) {
    const double f = i;
    const V3 l =
        normalize({0.35 + 0.55 * std::sin(f * 2.1 + time * 0.17), 0.9, 0.6 + 0.45 * std::cos(f * 1.3 + time * 0.11)});
    const double d = std::max(dot(n, l), 0.0);
    const V3 h = normalize(add(l, {0, 0, 1}));
    const double s = std::pow(std::max(dot(n, h), 0.0), 24.0) * 0.16;
    c = add(c, add(mul(rgb(colour), d * (0.44 - f * 0.08)), V3{s, s, s}));
  }
  const double rim = std::pow(1 - std::max(dot(n, {0, 0, 1}), 0.0), 2.0) * 0.13;
  return add(c, {rim, rim, rim});
}

V3 shade_lit(const std::array<float, 4>& colour, const V3& n, const V3& world, double time) {
  V3 c = mul(rgb(colour), 0.025);
  for (int i = 0; i < 32; ++i) {
    const double f = i;
    const V3 p{std::sin(f * 1.7 + time * 0.2) * 4, std::cos(f * 2.3) * 3, std::sin(f * 0.9 + time * 0.3) * 4 - 2};
    const V3 to_light = sub(p, world);
    // Inverse-square falloff, with the squared distance held at 0.25 or more, so a light closer
    // than half a unit adds no more than a factor of 4.
    const double att = 1 / std::max(dot(to_light, to_light), 0.25);
    const V3 l = normalize(to_light);
    const double d = std::max(dot(n, l), 0.0);
    const V3 h = normalize(add(l, {0, 0, 1}));
    const double s = std::pow(std::max(dot(n, h), 0.0), 20.0) * 0.08;
    c = add(c, add(mul(rgb(colour), d * att * 0.82), V3{s * att, s * att, s * att}));
  }
  return c;
}

V3 overdraw_pixel(double px, double py, uint32_t width, uint32_t height, double time) {
  const double qx = px / width * 2 - 1;
  const double qy = -(py / height * 2 - 1);
  const double u = qx * 0.5 + 0.5, v = qy * 0.5 + 0.5;
  double a = 0;
  for (int i = 0; i < 4; ++i) {
    const double f = i;
    // Each of the four waves contributes between 0 and 0.25, which keeps the sum within 0 to 1.
    a += 0.25 * (0.5 + 0.5 * std::sin(u * (24 + f * 11) + time * (0.7 + f * 0.2)) *
                           std::cos(v * (20 + f * 13) - time * (0.4 + f * 0.15)));
  }
  const double glow = ramp(0.48, 0.18, std::hypot(u - 0.5, v - 0.5)) * 0.06;
  V3 dst{0.02, 0.03, 0.05};
  // The target can hold only 8-bit steps, so blending starts from the rounded clear colour: 0.02
  // is stored as 5/255.
  for (auto& ch : dst) ch = to_unorm8(ch) / 255.0;
  for (int layer = 0; layer < 320; ++layer) {
    const double l = layer;
    const V3 col{0.5 + 0.5 * std::sin(l * 1.3 + time), 0.5 + 0.5 * std::sin(l * 2.1 + 1),
                 0.5 + 0.5 * std::sin(l * 0.7 + 2)};
    for (int k = 0; k < 3; ++k) {
      const double src = std::clamp(col[k] * (0.48 + 0.52 * a) + glow, 0.0, 1.0);
      // Rounds after every layer, as the target does. Rounding only at the end would lose the
      // error that builds up over 320 blends. Layers must be taken in order, because later ones
      // weigh more.
      dst[k] = to_unorm8(src * 0.1 + dst[k] * 0.9) / 255.0;
    }
  }
  return dst;
}

ParticleSum particles_pixel(const std::vector<ParticleRecord>& particles, const Ray& ray) {
  ParticleSum sum;
  sum.colour = {0.02, 0.03, 0.05};
  for (const ParticleRecord& p : particles) {
    const auto& c = p.centre_size;
    // Sprites lie in planes of constant z, so one division finds the crossing. The negated test
    // rejects NaN as well as points behind the eye.
    const double t = (c[2] - ray.origin[2]) / ray.dir[2];
    if (!(t > 0)) continue;
    const double lx = (ray.origin[0] + ray.dir[0] * t - c[0]) / c[3];
    const double ly = (ray.origin[1] + ray.dir[1] * t - c[1]) / c[3];
    if (std::abs(lx) >= 1 || std::abs(ly) >= 1) continue;
    // Halving puts the middle of each sprite edge at d = 0.5, where both ramps reach 0, so the
    // square's corners add nothing.
    const double d = std::hypot(lx * 0.5, ly * 0.5);
    const double core = ramp(0.5, 0.03, d), halo = ramp(0.5, 0.16, d);
    const double a = core * 0.78 + halo * 0.22;
    if (a <= 0) continue;
    ++sum.contributions;
    // Pure addition, so particle order doesn't matter. The sum may exceed 1; to_unorm8() clamps it
    // later.
    sum.colour = add(sum.colour, mul(rgb(p.colour), a * (0.82 + core * 0.35) * a * 0.32));
  }
  return sum;
}

namespace {

struct TriHit {
  bool hit = false;
  uint32_t primitive = 0;
  double t = 0;
};

// Möller-Trumbore intersection against every triangle, with no acceleration structure, so the cost
// grows with the whole scene. Both sides of a triangle count as hits.
TriHit trace_triangles(const RtGeometry& g, const V3& o, const V3& d, double tmin, double tmax) {
  TriHit best;
  // best.t doubles as the upper limit and shrinks with each hit. After a miss it still holds tmax,
  // so check hit before using it.
  best.t = tmax;
  for (uint32_t p = 0; p < g.indices.size() / 3; ++p) {
    const V3 v0 = from4(g.vertices[g.indices[3 * p]]);
    const V3 e1 = sub(from4(g.vertices[g.indices[3 * p + 1]]), v0);
    const V3 e2 = sub(from4(g.vertices[g.indices[3 * p + 2]]), v0);
    const V3 pv = cross(d, e2);
    const double det = dot(e1, pv);
    if (std::abs(det) < 1e-12) continue;
    const double inv = 1 / det;
    const V3 tv = sub(o, v0);
    // u and v are barycentric coordinates; the point is inside the triangle if neither is negative
    // and their sum is at most 1.
    const double u = dot(tv, pv) * inv;
    if (u < 0 || u > 1) continue;
    const V3 qv = cross(tv, e1);
    const double v = dot(d, qv) * inv;
    if (v < 0 || u + v > 1) continue;
    const double t = dot(e2, qv) * inv;
    if (t < tmin || t > best.t) continue;
    best = {true, p, t};
  }
  return best;
}

// Turns the normal against the ray, so a surface is shaded alike from either side.
V3 facing_normal(const RtGeometry& g, uint32_t p, const V3& dir) {
  const V3 v0 = from4(g.vertices[g.indices[3 * p]]);
  const V3 n = normalize(
      cross(sub(from4(g.vertices[g.indices[3 * p + 1]]), v0), sub(from4(g.vertices[g.indices[3 * p + 2]]), v0)));
  return dot(n, dir) > 0 ? mul(n, -1) : n;
}

V3 sky(const V3& d) { return mix({0.012, 0.02, 0.05}, {0.2, 0.34, 0.58}, std::clamp(d[1] * 0.5 + 0.5, 0.0, 1.0)); }

V3 albedo(uint32_t p, const V3& pos) {
  // Triangles 0 and 1 are the floor, which gets a checker pattern from its position; the rest
  // belong to boxes.
  if (p < 2) {
    const double s = std::fmod(std::floor(pos[0] * 0.7) + std::floor(pos[2] * 0.7), 2.0);
    return mix({0.055, 0.065, 0.085}, {0.12, 0.14, 0.18}, s);
  }
  static const V3 palette[5] = {
      {0.95, 0.34, 0.22}, {0.24, 0.78, 0.52}, {0.25, 0.55, 0.98}, {0.95, 0.70, 0.20}, {0.76, 0.40, 0.94}};
  // The colour goes by triangle, not by box, so even the two halves of one face differ.
  return palette[p % 5];
}

// Compresses to below 1 and then applies gamma 2.2: an input of 1 becomes 0.5 and then about 0.73.
// Inputs must not be negative.
V3 tonemap(const V3& c) {
  V3 out;
  for (int k = 0; k < 3; ++k) out[k] = std::pow(c[k] / (c[k] + 1), 1 / 2.2);
  return out;
}

}  // namespace

V3 rt_pixel(const RtGeometry& g, RtMode mode, double px, double py, uint32_t width, uint32_t height, double time) {
  // Frame 0 will do because only the camera and light centre are read from the block; the
  // animation comes in through time below.
  const RtUniform u = rt_uniform(0, mode);
  const V3 sun{0.4466625, 0.8436959, 0.2977750};
  const V3 eye = from4(u.eye);
  double ux = px / width * 2 - 1, uy = py / height * 2 - 1;
  ux *= static_cast<double>(width) / height;
  uy = -uy;  // row 0 is the top of the picture
  const V3 dir = normalize(add(from4(u.forward), add(mul(from4(u.right), ux), mul(from4(u.up), uy))));
  const TriHit primary = trace_triangles(g, eye, dir, 0.001, 100);
  if (!primary.hit) return tonemap(sky(dir));
  const V3 n = facing_normal(g, primary.primitive, dir);
  const V3 pos = add(eye, mul(dir, primary.t));
  const V3 base = albedo(primary.primitive, pos);
  V3 c;
  if (mode == RtMode::Reflections) {
    c = mul(base, 0.055 + 0.55 * std::max(dot(n, sun), 0.0));
    const V3 r = normalize(sub(dir, mul(n, 2 * dot(n, dir))));
    // Lifted slightly off the surface, or rounding could let the mirror ray hit the triangle it
    // starts from.
    const V3 start = add(pos, mul(n, 0.002));
    const TriHit mirror = trace_triangles(g, start, r, 0.001, 100);
    V3 reflected;
    if (!mirror.hit) {
      reflected = sky(r);
    } else {
      const V3 n2 = facing_normal(g, mirror.primitive, r);
      reflected =
          mul(albedo(mirror.primitive, add(start, mul(r, mirror.t))), 0.07 + 0.65 * std::max(dot(n2, sun), 0.0));
    }
    // The mirror share grows from 0.18 when seen head-on to 0.76 at a grazing angle.
    c = add(c, mul(reflected, 0.18 + 0.58 * std::pow(1 - std::max(dot(n, mul(dir, -1)), 0.0), 3.0)));
    const V3 h = normalize(add(sun, normalize(sub(eye, pos))));
    const double s = 0.45 * std::pow(std::max(dot(n, h), 0.0), 48.0);
    c = add(c, {s, s, s});
  } else {
    c = {0.035, 0.045, 0.065};
    // The light circles its centre at radius 1.8: at time 0 it is offset by 1.8 along z, at 1.6 s
    // by about 1.62 along x and 0.78 along z.
    const V3 light = add(from4(u.light_center), {1.8 * std::sin(0.7 * time), 0, 1.8 * std::cos(0.7 * time)});
    const V3 to_target = sub(add(light, {-0.3, 0, -0.3}), pos);
    const double d = std::sqrt(dot(to_target, to_target));
    // Guards the division and keeps the shadow ray's range valid: at d = 0.008 its end, d - 0.006,
    // equals its start of 0.002.
    if (d > 0.008) {
      const V3 l = mul(to_target, 1 / d);
      // A hit anywhere between the surface and a point just short of the light blocks it; which
      // triangle was hit doesn't matter.
      if (!trace_triangles(g, add(pos, mul(n, 0.002)), l, 0.002, d - 0.006).hit) {
        c = add(c, mul(base, std::max(dot(n, l), 0.0) * 1.35 / (1 + 0.028 * d * d)));
      }
    }
    // This weaker fill light and the highlight aim at the light's middle and skip the shadow test,
    // so points in shadow aren't left with the ambient colour alone.
    const V3 to_light = normalize(sub(light, pos));
    c = add(c, mul(base, std::max(dot(n, to_light), 0.0) * 0.12));
    const V3 h = normalize(add(to_light, normalize(sub(eye, pos))));
    const double s = 0.18 * std::pow(std::max(dot(n, h), 0.0), 32.0);
    c = add(c, {s, s, s});
  }
  return tonemap(c);
}

}  // namespace hv::testing
