#include "platform/child_process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <system_error>

#include "platform/windows/child_run.h"
#include "platform/windows/win32.h"
#include "support/fixture_root.h"

namespace hv::platform {
namespace {

using namespace std::chrono_literals;
using hv::testing::FixtureRoot;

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

// Runs `work` on a thread of its own; a run that has not returned in time
// ends the test program with a failure rather than hanging the suite.
template <typename Work>
auto within(std::chrono::seconds limit, Work work) {
  auto future = std::async(std::launch::async, std::move(work));
  if (future.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "still waiting on the child's pipes after %llds\n", static_cast<long long>(limit.count()));
    std::_Exit(1);
  }
  return future.get();
}

// The child inherits its three pipe ends and nothing else: an inheritable
// handle the program holds for another purpose stays out of its reach.
TEST(ChildProcess, InheritsOnlyItsPipes) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  ASSERT_TRUE(CreatePipe(&r, &w, &inherit, 0));
  win32::Handle reader(r), writer(w);
  auto run = child({"write-to", std::to_string(reinterpret_cast<uintptr_t>(writer.get())), "leaked"});
  ASSERT_TRUE(run) << run.error();
  writer.reset();
  char got[16] = {};
  DWORD n = 0;
  EXPECT_FALSE(ReadFile(reader.get(), got, sizeof got, &n, nullptr) && n > 0) << std::string(got, n);
}

// What the child starts ends with it: a grandchild that keeps the output
// pipe open does not keep the capture waiting.
TEST(ChildProcess, DescendantsDoNotHoldThePipes) {
  auto r = within(30s, [] { return child({"spawn-wait"}, 20s); });
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->exit_code, 0u);
  EXPECT_EQ(r->output, "spawned\n");
}

std::expected<ChildResult, std::string> child_with(const win32::ChildSystemCalls& calls,
                                                   std::vector<std::string> args) {
  return within(30s, [&] { return win32::run_child(HV_TEST_CHILD, args, 20s, 1 << 20, calls); });
}

// Each refusal is a text, the child never runs (so it starts nothing that
// could hold a pipe) and nothing waits.
TEST(ChildProcess, RefusalsAreTextsAndEndTheChild) {
  struct Case {
    const char* what;
    win32::ChildSystemCalls calls;
  };
  Case cases[] = {
      {"no first reader", {}},
      {"no second reader", {}},
      {"no job", {}},
  };
  cases[0].calls.start_thread = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  cases[1].calls.start_thread = [](std::function<void()> work) -> std::thread {
    static int started = 0;
    if (++started % 2 == 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(work));
  };
  cases[2].calls.assign_to_job = [](HANDLE, HANDLE) -> BOOL {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  };
  for (const Case& c : cases) {
    FixtureRoot root;
    auto r = child_with(c.calls, {"hold", root.path().string(), "ran.bin"});
    ASSERT_FALSE(r) << c.what;
    EXPECT_FALSE(r.error().empty()) << c.what;
    EXPECT_FALSE(std::filesystem::exists(root.path() / "ran.bin")) << c.what;
  }
}

// A read that fails is a failure of the run, not output cut short; a broken
// pipe is the pipe's end.
TEST(ChildProcess, PipeReadFailures) {
  win32::ChildSystemCalls fails;
  fails.read_pipe = [](HANDLE, void*, DWORD, DWORD*, OVERLAPPED*) -> BOOL {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  };
  auto failed = child_with(fails, {"echo", "hello", "0"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), win32::error_text(ERROR_INVALID_HANDLE));

  win32::ChildSystemCalls ends_at_once;
  ends_at_once.read_pipe = [](HANDLE, void*, DWORD, DWORD*, OVERLAPPED*) -> BOOL {
    SetLastError(ERROR_BROKEN_PIPE);
    return FALSE;
  };
  auto ended = child_with(ends_at_once, {"echo", "hello", "0"});
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_EQ(ended->output, "");
}

// The program's console shows UTF-8 while it runs and gets its own code page
// back afterwards (it is the shell's console too).
TEST(Console, Utf8WhileRunningThenRestored) {
  auto r = child({"console-cp"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->exit_code, 0u);
  EXPECT_EQ(r->output, "65001 850\n");
}

// Under the program's manifest the process's code page is UTF-8, and the OEM
// code page that PowerShell's output falls back to is still the system's
// (as the registry names it), not UTF-8 again.
TEST(CodePages, OemPageIsTheSystemsUnderTheManifest) {
  auto r = child({"code-pages"});
  ASSERT_TRUE(r) << r.error();
  const std::optional<std::string> system_oem =
      win32::read_machine_string(L"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", L"OEMCP");
  ASSERT_TRUE(system_oem);
  EXPECT_NE(*system_oem, "65001");
  EXPECT_EQ(r->output, "65001 " + *system_oem + "\n");
}

TEST(ChildProcess, SystemProgramsComeFromTheSystemFolder) {
  const std::filesystem::path cmd = system_program("cmd.exe");
  EXPECT_TRUE(std::filesystem::exists(cmd)) << cmd.string();
  EXPECT_EQ(cmd.filename(), "cmd.exe");
}

}  // namespace
}  // namespace hv::platform
