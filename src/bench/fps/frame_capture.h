#pragma once
// Reads the last rendered image back to the host, for checks and pictures
// of the scenes; never used while frames are timed.

#include <cstdint>
#include <optional>
#include <vector>

namespace hv {

struct SceneContext;
struct RtResources;

// Tightly packed 8-bit RGBA rows, top row first.
struct CapturedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;

  const uint8_t* pixel(uint32_t x, uint32_t y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// The colour target after a rasterised frame.
std::optional<CapturedImage> capture_colour_target(const SceneContext& ctx);
// The storage image after a ray-traced frame.
std::optional<CapturedImage> capture_rt_image(const SceneContext& ctx, const RtResources& rt);

}  // namespace hv
