#include "platform/child_process.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "app/command_line.h"
#include "core/product.h"
#include "platform/desktop.h"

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
  const std::vector<std::string> args = {"args", "", "two words", "say \"hi\"", "trailing\\", "caf\xC3\xA9"};
  auto r = child(args);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->output, "\ntwo words\nsay \"hi\"\ntrailing\\\ncaf\xC3\xA9\n");
}

// Both pipes are drained while the child writes, so a child that writes far
// more than a pipe holds still finishes; what passes the limit is dropped.
TEST(ChildProcess, FloodsAreDrainedAndCut) {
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

// The shell starts whatever it is handed, programs included: only web
// addresses are handed over. (A web address would open a browser, so the
// accepted form is not run here.)
TEST(Desktop, OnlyWebAddressesReachTheShell) {
  for (const char* address : {"C:\\windows\\system32\\cmd.exe", "file:///C:/windows/win.ini", "cmd.exe",
                              "javascript:alert(1)", ""}) {
    std::optional<int> code;
    open_with_desktop(address, [&](int c) { code = c; });
    EXPECT_EQ(code, SE_ERR_ACCESSDENIED) << address;
  }
}

// The program itself: help text byte for byte on standard output, no line-end
// translation, exit code 0.
TEST(Program, HelpTextByteForByte) {
  for (const char* option : {"--help", "-h"}) {
    auto r = run_child(HV_BINARY, std::vector<std::string>{option, "--cli"}, 60s, 1 << 20);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->exit_code, 0u);
    EXPECT_EQ(r->output, help_text(results_host())) << option;
  }
}

}  // namespace
}  // namespace hv::platform
