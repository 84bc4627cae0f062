/*
 * Runs the built program as a child process and checks its exit code and the exact start or end of
 * both output streams.
 */
#include <gtest/gtest.h>

#include <algorithm>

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

// An unknown spelling such as --Cli also falls through to window mode, hence its place in this
// list.
TEST(Binary, WindowModeWithoutADisplaySaysWhyAndExitsWithOne) {
  for (const char* args : {"", "--quiet", "--present-fps", "--screenshot", "--Cli"}) {
    Result r = run_binary(args, "-u DISPLAY");
    EXPECT_EQ(r.exit_code, 1) << args;
    EXPECT_EQ(r.out, "") << args;
    // The first line ends with the window system's own reason.
    EXPECT_TRUE(r.err.starts_with("could not open the window: ")) << r.err;
    EXPECT_TRUE(r.err.ends_with("\nThis build needs a desktop session. Use --cli for a terminal report.\n")) << r.err;
    // The two expected newlines end the reason and the hint, so a reason spanning two lines fails
    // here.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  }
}

}  // namespace
