#pragma once
// The frame loops of a scene measurement: warm-up, time-boxed passes and the
// windowed sustained run. They know nothing of Vulkan: a frame is a callable
// that renders with a given animation counter and returns its time.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "bench/fps/fps_config.h"
#include "core/clock.h"

namespace hv {

// Renders one frame whose animation time is counter * 0.016; returns the
// frame time in seconds, or none when the frame failed.
using FrameFn = std::function<std::optional<double>(uint32_t counter)>;
// The host's monotonic clock in seconds, and the time since one of its readings.
inline double now_seconds() { return steady_seconds(); }
inline double seconds_since(double start) { return now_seconds() - start; }

// The animation time of a frame counter, in single precision.
inline float animation_time(uint32_t counter) { return static_cast<float>(counter) * 0.016f; }

enum class PassCounters {
  // Pass p starts at warm-up + 10,000 p, giving each pass its own stretch of animation.
  Separated,
  // The counter runs on from the warm-up across all passes.
  Continuous,
};

// Warm-up frames, then the timed passes; each pass starts frames while less
// than the pass length has elapsed since it began. The frame times of each
// pass, or none when any frame failed or a pass ended without frames.
std::optional<std::vector<std::vector<double>>> time_scene_passes(const FrameFn& frame, const SecondsClock& clock,
                                                                  const FpsConfig& config, PassCounters counters);

struct SustainedFrames {
  std::vector<double> frame_times;
  std::vector<double> window_rates;  // frames of each window / the nominal window length
};

// Called as each window of the sustained run closes, with the count closed so
// far: the run's only boundaries, where a stop may end it (by throwing).
using WindowClosed = std::function<void(uint32_t closed)>;

// Warm-up, then frames until the run length has elapsed, counted in windows
// of the window length; a last partial window with frames is recorded too.
// None when any frame failed.
std::optional<SustainedFrames> time_sustained(const FrameFn& frame, const SecondsClock& clock, const FpsConfig& config,
                                              const WindowClosed& window_closed = {});

}  // namespace hv
