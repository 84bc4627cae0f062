#pragma once
// The raster share of the stability test's GPU part: one of the FPS
// section's scenes, on a scene context of its own, rendered off screen by
// the section's frame loop for a while, and one fixed frame of it read back
// so that the test can compare it with the same frame of its first round.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "bench/fps/fps_config.h"
#include "bench/fps/raster_scenes.h"
#include "core/fps_scenes.h"

namespace hv {

// The FPS section's sustained scene: the one whose rate over a minute that
// section already judges, and the simplest load of the raster path (the
// depth-tested cubes of one instanced draw per range, no blending), whose
// fragment shader's sines, powers and normalisations end up in the picture
// and so are checked with it.
inline constexpr RasterScene kStressRasterScene = RasterScene::Instancing;

struct RasterStressConfig {
  // The headline resolution, the one the FPS section's sustained run renders at.
  FpsResolution resolution{std::string(kHeadlineResolution.label), kHeadlineResolution.width,
                           kHeadlineResolution.height};
  uint32_t instances = FpsConfig{}.instancing_instances;  // nominal, as the FPS section counts them
  // Test seam: the submission with this number (from 1) on the scene's
  // context fails as a lost device would; 0 never.
  uint64_t lose_device_at_submission = 0;
};

class RasterStress {
 public:
  // The scene's context, its data and pipeline; why not, in the words of the
  // FPS section, when the render target or the pipeline is refused.
  static std::expected<RasterStress, std::string> open(const RasterStressConfig& config);

  RasterStress(RasterStress&&) noexcept;
  RasterStress& operator=(RasterStress&&) noexcept;
  ~RasterStress();

  const std::string& device_name() const;
  // "Instancing"
  const std::string& scene_name() const;
  const FpsResolution& resolution() const { return resolution_; }

  // Frames from counter 0 on, each started once the last has come back,
  // until `seconds` have passed: their rate (frames over the sum of their
  // times, as the FPS section reckons its average); why not when a frame
  // failed.
  std::expected<double, std::string> frames_per_second(double seconds);

  // Renders the frame of `counter` alone and folds its picture, every byte of
  // the colour target, into `seed`; why not when the frame or its read-back
  // failed.
  std::expected<uint64_t, std::string> frame_digest(uint32_t counter, uint64_t seed);

 private:
  struct Objects;
  RasterStress() = default;
  std::string frame_failure() const;

  FpsResolution resolution_;
  // Boxed, so that the renderer's references into it stay put when this moves.
  std::unique_ptr<Objects> objects_;
};

}  // namespace hv
