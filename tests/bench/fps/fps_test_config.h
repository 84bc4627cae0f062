#pragma once
// A rendered FPS configuration for tests: small targets, a few frames per
// pass and a short sustained run, with the labels of the standard run.

#include "bench/fps/fps_config.h"

namespace hv::testing {

inline FpsConfig small_fps_config() {
  FpsConfig c;
  c.resolutions = {{"1080p", 64, 36}, {"1440p", 80, 45}, {"4K", 96, 54}};
  c.warmup_frames = 2;
  c.passes = 3;
  c.pass_seconds = 0.02;
  c.sustained_seconds = 0.15;
  c.sustained_window_seconds = 0.05;
  c.instancing_instances = 512;
  c.lighting_instances = 216;
  c.particles = 2'000;
  return c;
}

}  // namespace hv::testing
