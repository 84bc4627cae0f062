#pragma once
// An independent CPU rendering of the scenes at single pixels, written from
// the scene descriptions, to check what the GPU drew. Colours are linear
// 0..1 RGB before the 8-bit store.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "bench/fps/rt_scene.h"
#include "bench/fps/scene_geometry.h"

namespace hv::testing {

using V3 = std::array<double, 3>;

struct Ray {
  V3 origin;
  V3 dir;
};

// The ray through pixel (px, py) (fractional pixel coordinates, row 0 at the
// top) of a rasterised scene's camera at `eye`, looking at the origin.
Ray raster_ray(const std::array<float, 3>& eye, double px, double py, uint32_t width, uint32_t height);

struct CubeHit {
  size_t instance = 0;
  V3 normal{};
  V3 point{};
};
// The nearest unrotated grid cube (time 0) the ray meets beyond the near plane.
std::optional<CubeHit> trace_grid(const std::vector<InstanceRecord>& grid, const Ray& ray, const V3& view_axis);

// The shading of fs_cube without its grain term (which adds 0 .. 0.045 x colour).
V3 shade_cube(const std::array<float, 4>& colour, const V3& normal, double time);
// fs_lit.
V3 shade_lit(const std::array<float, 4>& colour, const V3& normal, const V3& world, double time);

// The colour of one Overdraw pixel after all layers, blended into an 8-bit
// target layer by layer.
V3 overdraw_pixel(double px, double py, uint32_t width, uint32_t height, double time);

// The additive Particles colour at a pixel and how many particles touched it.
struct ParticleSum {
  V3 colour{};
  int contributions = 0;
};
ParticleSum particles_pixel(const std::vector<ParticleRecord>& particles, const Ray& ray);

// The ray-traced pixel (before the 8-bit store) of either mode at frame time.
V3 rt_pixel(const RtGeometry& geometry, RtMode mode, double px, double py, uint32_t width, uint32_t height,
            double time);

// 8-bit store of a linear colour channel.
int to_unorm8(double v);

}  // namespace hv::testing
