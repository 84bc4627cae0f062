// The Windows program itself, started as a user starts it.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// What the shell, the installer and the system read from the programs
// themselves: the icon under the name the window toolkit gives its window
// class (GLFW_ICON; Wine does not show another process's class icon, so the
// resource is what is checked), the
// version resource with its copyright, and a manifest asking for no more
// rights than the user's.
TEST(Program, CarriesItsIconVersionAndManifest) {
  std::string com = HV_BINARY;
  com.replace(com.size() - 4, 4, ".com");
  for (const std::string& path : {std::string(HV_BINARY), com}) {
    const std::wstring file = win32::widen(path);
    HMODULE image = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(image) << path << ": " << win32::last_error_text();
    EXPECT_TRUE(FindResourceW(image, L"GLFW_ICON", MAKEINTRESOURCEW(14))) << path;  // RT_GROUP_ICON
    HRSRC manifest = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_TRUE(manifest) << path;
    const char* text = static_cast<const char*>(LockResource(LoadResource(image, manifest)));
    const std::string_view manifest_text(text, SizeofResource(image, manifest));
    EXPECT_NE(manifest_text.find("<requestedExecutionLevel level=\"asInvoker\""), std::string_view::npos) << path;
    FreeLibrary(image);

    DWORD ignored = 0;
    std::vector<char> info(GetFileVersionInfoSizeW(file.c_str(), &ignored));
    ASSERT_FALSE(info.empty()) << path;
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(info.size()), info.data())) << path;
    for (const wchar_t* name : {L"LegalCopyright", L"FileVersion", L"OriginalFilename"}) {
      wchar_t* value = nullptr;
      UINT length = 0;
      const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
      ASSERT_TRUE(VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length)) << path;
      const std::string got = win32::narrow(std::wstring_view(value, length ? length - 1 : 0));
      if (std::wstring_view(name) == L"LegalCopyright") {
        EXPECT_TRUE(got.starts_with("Copyright (C) ")) << got;
      }
      if (std::wstring_view(name) == L"OriginalFilename") {
        EXPECT_EQ(got, std::filesystem::path(path).filename().string());
      }
      EXPECT_FALSE(got.empty()) << path;
    }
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
