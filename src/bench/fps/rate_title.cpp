#include "bench/fps/rate_title.h"

#include <fmt/format.h>

#include "bench/fps/presenter.h"

namespace hv {

RateTitle::RateTitle(std::string_view scene, std::string_view resolution, double start)
    : base_(scene_window_title(scene, resolution)), since_(start) {}

std::optional<std::string> RateTitle::after_frame(double now) {
  ++frames_;
  const double elapsed = now - since_;
  if (!(elapsed >= 1.0)) return std::nullopt;
  const double rate = frames_ / elapsed;
  frames_ = 0;
  since_ = now;
  // Below ten frames a second the tenths are what tells two scenes apart.
  return rate < 10 ? fmt::format("{} \u2014 {:.1f} fps", base_, rate) : fmt::format("{} \u2014 {:.0f} fps", base_, rate);
}

}  // namespace hv
