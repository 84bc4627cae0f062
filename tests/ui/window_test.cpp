// The real program in window mode, under a private X server.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_binary.h"
#include "support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;

using hv::testing::read_whole_file;
using hv::testing::run_binary;
using Result = hv::testing::BinaryResult;

uint32_t u32_at(const std::string& b, size_t at) {
  auto u = [&](size_t i) { return uint32_t(static_cast<unsigned char>(b[at + i])); };
  return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

TEST(Window, IdleScreenshotIsWrittenAndTheWindowClosesItself) {
  hv::testing::XvfbServer x;
  ASSERT_TRUE(x.running());
  const fs::path shot = fs::temp_directory_path() / ("hv-idle-window-" + std::to_string(::getpid()) + ".bmp");
  const Result r = run_binary("--screenshot '" + shot.string() + "'", "HV_SCREENSHOT_IDLE=1");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("screenshot written to " + shot.string() + "\n"), std::string::npos) << r.err;
  const std::string bmp = read_whole_file(shot);
  fs::remove(shot);
  ASSERT_GE(bmp.size(), 54u);
  // 880 x 840 points at the content scale of 1 that Xvfb reports.
  EXPECT_EQ(u32_at(bmp, 18), 880u);
  EXPECT_EQ(u32_at(bmp, 22), 840u);
  EXPECT_EQ(bmp.size(), 54u + 840u * 2640u);
  // The bottom-left corner is the panel's background: (15, 17, 22) as blue, green, red.
  EXPECT_EQ(bmp.substr(54, 3), std::string("\x16\x11\x0f", 3));
}

TEST(Window, ScreenshotThatCannotBeWrittenStillEndsTheRun) {
  hv::testing::XvfbServer x;
  ASSERT_TRUE(x.running());
  const Result r = run_binary("--screenshot /nonexistent-folder-of-hv/shot.bmp", "HV_SCREENSHOT_IDLE=yes");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("screenshot failed: No such file or directory\n"), std::string::npos) << r.err;
}

// The screenshot automation closes the window a few frames into a standard
// run: the process must end then, not when the run would have.
TEST(Window, ClosingDuringARunEndsTheProcessAtOnce) {
  hv::testing::XvfbServer x;
  ASSERT_TRUE(x.running());
  const fs::path scratch = fs::temp_directory_path() / ("hv-close-scratch-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  const fs::path shot = scratch.string() + ".bmp";
  const Result r = run_binary("--screenshot '" + shot.string() + "'",
                              "HV_SCREENSHOT_PROGRESS=3 HV_SCRATCH_DIR='" + scratch.string() + "' timeout 300");
  EXPECT_EQ(r.exit_code, 0) << r.err;  // 124: the process waited for the run
  EXPECT_NE(r.err.find("screenshot written to " + shot.string() + "\n"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(scratch));
  fs::remove_all(scratch);
  fs::remove(shot);
}

}  // namespace
