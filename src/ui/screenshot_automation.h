#pragma once
// Unattended documentation runs: with a screenshot path the window takes a
// picture of itself at a chosen moment and then closes. The moment comes
// from two environment variables, read once; each frame is one step.

#include <cstdint>
#include <optional>
#include <string_view>

namespace hv {

struct ScreenshotTiming {
  bool idle = false;                          // HV_SCREENSHOT_IDLE set: the idle window, no run
  std::optional<uint32_t> progress_frame;     // HV_SCREENSHOT_PROGRESS: a frame during the run
};

// `progress` is taken when, trimmed, it is an unsigned 32-bit decimal number
// with an optional leading '+'; anything else counts as not set.
ScreenshotTiming screenshot_timing(bool idle_set, std::optional<std::string_view> progress);
ScreenshotTiming screenshot_timing_from_environment();

// The application's state as the automation sees it, after the frame
// counter was incremented for this frame.
struct AutomationView {
  uint32_t frame = 0;
  // Frames since a worker last reported (a progress event, the run's end,
  // the upload's result), or since the window opened.
  uint32_t frames_without_news = 0;
  // A run has ended since the window opened: its report is stored, or it
  // stopped without one (a documentation run is not started again).
  bool run_ended = false;
  bool running = false;
  bool uploading = false;
};

struct AutomationStep {
  bool start_run = false;
  bool take_screenshot = false;
  bool redraw_every_frame = false;
};

// Whether to start the documentation run and whether this frame is the one
// to capture. The caller makes the capture request only once.
AutomationStep automation_step(const ScreenshotTiming& timing, const AutomationView& view);

// A screenshot is taken once this many frames pass without news from a
// worker, so that a run that hangs still ends the documentation run. A run
// that keeps reporting is waited for. The limit is two hours at the 100 ms
// frames of a run: on a machine whose GPU work runs on the processor, the
// model-estimate step reports only when it starts and ends and can take
// over half an hour between the two.
inline constexpr uint32_t kScreenshotFrameLimit = 72000;

}  // namespace hv
