// The Windows program itself, started as a user starts it.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/command_line.h"
#include "core/product.h"
#include "platform/child_process.h"
#include "platform/windows/win32.h"

namespace hv::platform {
namespace {

using namespace std::chrono_literals;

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

// The program started without options, as from the Start menu.
win32::Handle start_window_program() {
  std::wstring command = L"\"" + win32::widen(HV_BINARY) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return {};
  }
  CloseHandle(info.hThread);
  return win32::Handle(info.hProcess);
}

struct MainWindows {
  DWORD pid = 0;  // 0: any process's
  int count = 0;
};

BOOL CALLBACK count_main_windows(HWND window, LPARAM param) {
  auto* windows = reinterpret_cast<MainWindows*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t class_name[16] = {}, title[64] = {};
  GetClassNameW(window, class_name, 16);
  GetWindowTextW(window, title, 64);
  if ((windows->pid == 0 || pid == windows->pid) && std::wstring_view(class_name) == L"GLFW30" &&
      std::wstring_view(title) == L"Zembrik Benchmark") {
    ++windows->count;
  }
  return TRUE;
}

int main_windows(DWORD pid) {
  MainWindows windows{pid};
  EnumWindows(count_main_windows, reinterpret_cast<LPARAM>(&windows));
  return windows.count;
}

// A second start while the window is open opens no second window: it ends
// at once with 0 (having brought the first to the front), the first goes on.
TEST(Program, SecondWindowStartLeavesTheFirst) {
  const win32::Handle first = start_window_program();
  ASSERT_TRUE(first) << win32::last_error_text();
  const DWORD first_pid = GetProcessId(first.get());
  for (int i = 0; i < 300 && main_windows(first_pid) == 0; ++i) {
    if (WaitForSingleObject(first.get(), 100) == WAIT_OBJECT_0) break;
  }
  const bool first_opened = main_windows(first_pid) == 1;
  const win32::Handle second = start_window_program();
  const bool second_ended = second && WaitForSingleObject(second.get(), 20000) == WAIT_OBJECT_0;
  DWORD second_code = 99;
  if (second) GetExitCodeProcess(second.get(), &second_code);
  const bool first_runs = WaitForSingleObject(first.get(), 0) == WAIT_TIMEOUT;
  const int windows = main_windows(0);
  TerminateProcess(first.get(), 0);
  if (second && !second_ended) TerminateProcess(second.get(), 0);
  WaitForSingleObject(first.get(), 10000);
  ASSERT_TRUE(first_opened);
  EXPECT_TRUE(second_ended);
  EXPECT_EQ(second_code, 0u);
  EXPECT_TRUE(first_runs);
  EXPECT_EQ(windows, 1);
}

}  // namespace
}  // namespace hv::platform
