#include "ui/screenshot_automation.h"

#include <gtest/gtest.h>

#include <string>

namespace hv {
namespace {

TEST(ScreenshotTiming, ProgressFrameMustBeAnUnsigned32BitNumber) {
  struct Case {
    const char* text;
    std::optional<uint32_t> frame;
  };
  for (const Case& c : {Case{"40", 40}, Case{" 40\n", 40}, Case{"+40", 40}, Case{"0", 0},
                        Case{"4294967295", 4294967295u}, Case{"4294967296", std::nullopt}, Case{"-1", std::nullopt},
                        Case{"+-1", std::nullopt}, Case{"++1", std::nullopt}, Case{"4x", std::nullopt},
                        Case{"four", std::nullopt}, Case{"", std::nullopt}, Case{"+", std::nullopt},
                        Case{"0x10", std::nullopt}}) {
    EXPECT_EQ(screenshot_timing(false, c.text).progress_frame, c.frame) << "'" << c.text << "'";
  }
  EXPECT_EQ(screenshot_timing(false, std::nullopt).progress_frame, std::nullopt);
}

// Frames of a documentation run as the automation sees them, with what the
// window does in response fed back in: a run that starts when asked and
// lasts `run_frames` frames, reporting progress every `news_every` frames
// (never when 0), then an upload of `upload_frames` frames.
struct Replay {
  uint32_t started_at = 0;     // 0: never
  uint32_t screenshot_at = 0;  // 0: never
  bool screenshot_while_running = false;
};

Replay replay(const ScreenshotTiming& timing, uint32_t run_frames, uint32_t upload_frames, uint32_t news_every = 1) {
  Replay r;
  bool running = false, uploading = false, ended = false;
  uint32_t phase_end = 0, quiet = 0;
  for (uint32_t frame = 1; frame <= 2'000'000 && r.screenshot_at == 0; ++frame) {
    ++quiet;
    if (running && frame >= phase_end) {
      running = false;
      ended = true;
      uploading = upload_frames > 0;
      phase_end = frame + upload_frames;
      quiet = 0;
    } else if (uploading && frame >= phase_end) {
      uploading = false;
      quiet = 0;
    } else if (running && news_every > 0 && frame % news_every == 0) {
      quiet = 0;
    }
    const AutomationStep step = automation_step(timing, {frame, quiet, ended, running, uploading});
    if (step.start_run) {
      EXPECT_EQ(r.started_at, 0u) << "a second run started at frame " << frame;
      r.started_at = frame;
      running = true;
      phase_end = frame + run_frames;
    }
    if (step.take_screenshot) {
      r.screenshot_at = frame;
      r.screenshot_while_running = running;
    }
  }
  return r;
}

TEST(ScreenshotAutomation, IdleCapturesTheSixthFrameWithoutARun) {
  const ScreenshotTiming idle = screenshot_timing(true, "3");
  const Replay r = replay(idle, 100, 0);
  EXPECT_EQ(r.started_at, 0u);
  EXPECT_EQ(r.screenshot_at, 6u);
  EXPECT_TRUE(automation_step(idle, {1, 1, false, false, false}).redraw_every_frame);
}

TEST(ScreenshotAutomation, DocumentationRunStartsOnTheSecondFrame) {
  struct Case {
    const char* name;
    std::optional<std::string> progress;
    uint32_t run_frames, upload_frames;
    Replay expected;
  };
  const std::vector<Case> cases = {
      {"after the run", std::nullopt, 50, 0, {2, 52, false}},
      {"after the run and its upload", std::nullopt, 50, 30, {2, 82, false}},
      // A short run ends before frame 6: the capture still waits for frame 6.
      {"short run", std::nullopt, 1, 0, {2, 6, false}},
      {"during the run", "40", 500, 0, {2, 40, true}},
      {"during the run, frame already passed", "1", 500, 0, {2, 2, true}},
      // The run ended before frame N: only the frame limit is left.
      {"run ended before the frame", "400", 50, 0, {2, 52 + kScreenshotFrameLimit + 1, false}},
      {"not a number", "forty", 50, 0, {2, 52, false}},
  };
  for (const Case& c : cases) {
    const ScreenshotTiming timing =
        screenshot_timing(false, c.progress ? std::optional<std::string_view>(*c.progress) : std::nullopt);
    const Replay r = replay(timing, c.run_frames, c.upload_frames);
    EXPECT_EQ(r.started_at, c.expected.started_at) << c.name;
    EXPECT_EQ(r.screenshot_at, c.expected.screenshot_at) << c.name;
    EXPECT_EQ(r.screenshot_while_running, c.expected.screenshot_while_running) << c.name;
  }
}

TEST(ScreenshotAutomation, FrameLimitWaitsForARunThatKeepsReporting) {
  // Longer than the frame limit, with a progress event every 3000 frames (five minutes at 100 ms).
  const Replay r = replay(screenshot_timing(false, std::nullopt), 30000, 10, 3000);
  EXPECT_EQ(r.screenshot_at, 30012u);
  EXPECT_FALSE(r.screenshot_while_running);
}

TEST(ScreenshotAutomation, FrameLimitWaitsForOneLongSilentTask) {
  // A task silent for 25000 frames (over 40 minutes at 100 ms), as the model
  // estimates are on a processor-backed device beside other work.
  const Replay r = replay(screenshot_timing(false, std::nullopt), 40000, 0, 25000);
  EXPECT_EQ(r.screenshot_at, 40002u);
  EXPECT_FALSE(r.screenshot_while_running);
}

TEST(ScreenshotAutomation, FrameLimitEndsARunThatFallsSilent) {
  const Replay r = replay(screenshot_timing(false, std::nullopt), 1'000'000, 0, 0);
  EXPECT_EQ(r.screenshot_at, kScreenshotFrameLimit + 1);
  EXPECT_TRUE(r.screenshot_while_running);
}

}  // namespace
}  // namespace hv
