#pragma once
// The presentation window's title while a scene is timed: the scene and its
// resolution, then the rate of the frames that ended in the last second.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hv {

class RateTitle {
 public:
  // `start`: when the scene's first frame begins, in seconds of the host clock.
  RateTitle(std::string_view scene, std::string_view resolution, double start);

  // "Zembrik Benchmark — Overdraw 1440p", before any rate is known.
  const std::string& first() const { return base_; }

  // After a frame that ended at `now`: "Zembrik Benchmark — Overdraw 1440p —
  // 2.3 fps" once at least a second has passed since the last title, counting
  // the frames that ended since; none before that, so that a window system
  // call is made at most once a second.
  std::optional<std::string> after_frame(double now);

 private:
  std::string base_;
  double since_;
  uint32_t frames_ = 0;
};

}  // namespace hv
