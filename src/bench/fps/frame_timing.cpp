#include "bench/fps/frame_timing.h"

namespace hv {
namespace {

bool warm_up(const FrameFn& frame, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!frame(i)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::vector<double>>> time_scene_passes(const FrameFn& frame, const SecondsClock& clock,
                                                                  const FpsConfig& config, PassCounters counters) {
  if (!warm_up(frame, config.warmup_frames)) return std::nullopt;
  std::vector<std::vector<double>> passes;
  uint32_t next_counter = config.warmup_frames;
  for (uint32_t p = 0; p < config.passes; ++p) {
    // With 10 warm-up frames the passes start at counters 10, 10,010 and 20,010, whatever number
    // of frames the earlier ones drew.
    if (counters == PassCounters::Separated) next_counter = config.warmup_frames + 10'000 * p;
    std::vector<double> times;
    const double start = clock();
    // The time is checked before a frame starts, so the last one may run past the limit.
    while (clock() - start < config.pass_seconds) {
      std::optional<double> t = frame(next_counter++);
      if (!t) return std::nullopt;
      times.push_back(*t);
    }
    if (times.empty()) return std::nullopt;
    passes.push_back(std::move(times));
  }
  return passes;
}

std::optional<SustainedFrames> time_sustained(const FrameFn& frame, const SecondsClock& clock, const FpsConfig& config,
                                              const WindowClosed& window_closed) {
  if (!warm_up(frame, config.warmup_frames)) return std::nullopt;
  SustainedFrames out;
  const double run_start = clock();
  double window_start = run_start;
  uint32_t base = config.warmup_frames;
  uint32_t n = 0;
  while (clock() - run_start < config.sustained_seconds) {
    std::optional<double> t = frame(base + n);
    if (!t) return std::nullopt;
    out.frame_times.push_back(*t);
    ++n;
    const double now = clock();
    if (now - window_start >= config.sustained_window_seconds) {
      out.window_rates.push_back(n / config.sustained_window_seconds);
      base += n;
      n = 0;
      window_start = now;
      if (window_closed) {
        window_closed(uint32_t(out.window_rates.size()));
        // What the boundary does (a progress step) is no frame's time and
        // no window's.
        window_start = clock();
      }
    }
  }
  if (n > 0) out.window_rates.push_back(n / config.sustained_window_seconds);
  return out;
}

}  // namespace hv
