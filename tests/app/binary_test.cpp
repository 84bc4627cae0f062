#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/run_binary.h"

namespace {

using hv::testing::run_binary;
using Result = hv::testing::BinaryResult;

TEST(Binary, HelpWinsAndExitsZero) {
  for (const char* args : {"--help", "-h", "--cli --help", "--json -h --upload"}) {
    Result r = run_binary(args);
    EXPECT_EQ(r.exit_code, 0) << args;
    EXPECT_TRUE(r.out.starts_with("Zembrik Benchmark - CPU, RAM, disk and GPU benchmark\n")) << args;
    EXPECT_EQ(r.err, "") << args;
  }
}

TEST(Binary, WindowModeWithoutADisplaySaysWhyAndExitsWithOne) {
  const struct {
    const char* args;
    std::string warning;  // the argument the window has no use for, named first
  } cases[] = {
      {"", ""},
      {"--quiet", "ignoring --quiet: it works with --cli, --json or --upload\n"},
      {"--present-fps", "ignoring --present-fps: the window always shows the FPS scenes\n"},
      {"--screenshot", ""},
      {"--Cli", "ignoring --Cli (did you mean --cli?)\n"},
  };
  for (const auto& c : cases) {
    Result r = run_binary(c.args, "-u DISPLAY");
    EXPECT_EQ(r.exit_code, 1) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    ASSERT_TRUE(r.err.starts_with(c.warning)) << r.err;
    const std::string window = r.err.substr(c.warning.size());
    // The first line ends with the window system's own reason.
    EXPECT_TRUE(window.starts_with("could not open the window: ")) << r.err;
    EXPECT_TRUE(window.ends_with("\nThis build needs a desktop session. Use --cli for a terminal report.\n")) << r.err;
    EXPECT_EQ(std::count(window.begin(), window.end(), '\n'), 2) << r.err;
  }
}

}  // namespace
