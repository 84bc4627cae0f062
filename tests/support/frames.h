#pragma once
// Drives the window's application object frame by frame without a window.
// Every wait has a deadline, so that a regression fails its test instead of
// hanging the whole suite.

#include <chrono>
#include <thread>

#include "ui/bench_app.h"

namespace hv::testing {

// Room for the small suite with its upload on a busy 2-core machine.
inline constexpr std::chrono::milliseconds kFrameDeadline = std::chrono::minutes(10);

// Frames until `done` holds for the state; false once `within` has passed.
template <typename Pred>
[[nodiscard]] bool frames_until(BenchApp& app, Pred done, std::chrono::milliseconds within = kFrameDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    app.begin_frame();
    if (done(app.state())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// The worker threads (run, upload, page opener) have all ended; no frame is
// drawn meanwhile, so their messages wait for the next one.
[[nodiscard]] inline bool workers_ended(const BenchApp& app, std::chrono::milliseconds within = kFrameDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (app.workers_active() > 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace hv::testing
