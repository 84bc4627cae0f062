/*
 * Runs a helper program through run_child() and checks what comes back: output, exit code and
 * whether time ran out. The helper's first argument picks its behaviour, such as echoing, flooding
 * or waiting. A child that is ended at its limit is still a result, while a program that cannot be
 * started is an error text.
 */
#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <chrono>

namespace hv::platform {
namespace {

using namespace std::chrono_literals;

std::expected<ChildResult, std::string> child(std::vector<std::string> args, std::chrono::milliseconds limit = 20s,
                                               size_t output_limit = 1 << 20) {
  return run_child(HV_TEST_CHILD, args, limit, output_limit);
}

TEST(ChildProcess, OutputAndExitCode) {
  auto r = child({"echo", "hello", "3"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->exit_code, 3u);
  EXPECT_EQ(r->output, "hello");
}

TEST(ChildProcess, ArgumentsArriveUnchanged) {
  // Windows passes one command line string, so quotes, spaces, a final backslash and an empty
  // argument must survive quoting. The child prints each argument after the first on its own line,
  // so the empty one gives the leading newline.
  const std::vector<std::string> args = {"args", "", "two words", "say \"hi\"", "trailing\\", "caf\xC3\xA9"};
  auto r = child(args);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->output, "\ntwo words\nsay \"hi\"\ntrailing\\\ncaf\xC3\xA9\n");
}

// Both pipes are drained while the child writes, so a child that writes far
// more than a pipe holds still finishes; what passes the limit is dropped.
TEST(ChildProcess, FloodsAreDrainedAndCut) {
  // Of 3000000 bytes, 1000 are kept, and the cut changes neither the exit code nor timed_out.
  auto r = child({"flood", "3000000"}, 60s, 1000);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->exit_code, 0u);
  EXPECT_EQ(r->output, std::string(1000, 'x'));
}

TEST(ChildProcess, EndedAtTheTimeLimit) {
  const auto start = std::chrono::steady_clock::now();
  auto r = child({"wait"}, 500ms);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->timed_out);
  // The bound is far above the 500 ms limit, so a slow machine does not fail the test.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST(ChildProcess, MissingProgramIsATextNotACrash) {
  auto r = run_child("C:\\no\\such\\program.exe", std::vector<std::string>{}, 5s, 100);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
}

TEST(ChildProcess, SystemProgramsComeFromTheSystemFolder) {
  const std::filesystem::path cmd = system_program("cmd.exe");
  EXPECT_TRUE(std::filesystem::exists(cmd)) << cmd.string();
  EXPECT_EQ(cmd.filename(), "cmd.exe");
}

}  // namespace
}  // namespace hv::platform
