/*
 * Decides, frame by frame, when an unattended run starts and when the window captures itself. The
 * environment is turned into a timing once, and automation_step combines it with the current view
 * without keeping state of its own.
 */
#include "ui/screenshot_automation.h"

#include <charconv>
#include <string>

#include "core/text.h"
#include "platform/environment.h"

namespace hv {

ScreenshotTiming screenshot_timing(bool idle_set, std::optional<std::string_view> progress) {
  ScreenshotTiming timing;
  timing.idle = idle_set;
  if (progress) {
    std::string_view text = trim(*progress);
    // One leading '+' is dropped because from_chars does not accept it: "+12" gives 12, while
    // "12a" is refused since parsing ends before the text does.
    if (text.starts_with('+')) text.remove_prefix(1);
    uint32_t frame = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), frame);
    // from_chars would also take a '-' and stop at the first stray character.
    if (!text.empty() && text.front() != '-' && ec == std::errc() && end == text.data() + text.size()) {
      timing.progress_frame = frame;
    }
  }
  return timing;
}

ScreenshotTiming screenshot_timing_from_environment() {
  // Kept in a local because the view passed below points into this string.
  const std::optional<std::string> progress = platform::environment_value(platform::env::kScreenshotProgress);
  return screenshot_timing(platform::environment_value(platform::env::kScreenshotIdle).has_value(),
                           progress ? std::optional<std::string_view>(*progress) : std::nullopt);
}

AutomationStep automation_step(const ScreenshotTiming& timing, const AutomationView& view) {
  AutomationStep step;
  if (timing.idle) {
    step.redraw_every_frame = true;
    step.take_screenshot = view.frame >= 6;
  } else {
    // The earliest start is frame 2. A run that has ended blocks another start.
    step.start_run = !view.run_ended && !view.running && !view.uploading && view.frame > 1;
    // Counts a run started in this very frame as running; otherwise the branch without a progress
    // frame could capture the window before the run's results exist.
    const bool running = view.running || step.start_run;
    if (timing.progress_frame) {
      step.take_screenshot = running && view.frame >= *timing.progress_frame;
    } else {
      step.take_screenshot = view.frame > 5 && !running && !view.uploading;
    }
  }
  // The limit applies in idle mode too and overrides every other condition, an active run
  // included.
  step.take_screenshot = step.take_screenshot || view.frames_without_news > kScreenshotFrameLimit;
  return step;
}

}  // namespace hv
