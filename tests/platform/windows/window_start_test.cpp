// The program started as from the Start menu on a machine whose graphics
// driver offers only OpenGL 1.1 (a virtual machine without 3D, a remote
// session). Run with MESA_GL_VERSION_OVERRIDE=1.1, which the build's test
// sets.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/windows/win32.h"

namespace hv::platform {
namespace {

struct ProcessWindow {
  DWORD pid = 0;
  HWND found = nullptr;
};

// The message box is a dialog of the system's class "#32770".
BOOL CALLBACK find_dialog(HWND window, LPARAM param) {
  auto* wanted = reinterpret_cast<ProcessWindow*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t class_name[16] = {};
  GetClassNameW(window, class_name, 16);
  if (pid != wanted->pid || std::wstring_view(class_name) != L"#32770") return TRUE;
  wanted->found = window;
  return FALSE;
}

// A driver that offers only OpenGL 1.1 (a virtual machine without 3D, a
// remote session): the program started as from the Start menu says so in a
// message box, whose text is read back here, and ends with 1 once it is closed.
TEST(Program, WindowThatCannotOpenSaysSoInAMessageBox) {
  // Wine's OpenGL is the host's, which reads the variable from the
  // environment the emulator started with: CTest sets it for this program.
  const char* limit = std::getenv("MESA_GL_VERSION_OVERRIDE");
  ASSERT_TRUE(limit && std::string_view(limit) == "1.1") << "run with MESA_GL_VERSION_OVERRIDE=1.1";
  std::wstring command = L"\"" + win32::widen(HV_BINARY) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const BOOL started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
  ASSERT_TRUE(started) << win32::last_error_text();
  const win32::Handle process(info.hProcess);
  const win32::Handle thread(info.hThread);
  ProcessWindow box{info.dwProcessId};
  for (int i = 0; i < 300 && !box.found; ++i) {
    if (WaitForSingleObject(process.get(), 100) == WAIT_OBJECT_0) break;
    EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&box));
  }
  if (!box.found) TerminateProcess(process.get(), 99);
  ASSERT_TRUE(box.found) << "no message box";
  // The box's text is its static control, numbered 0xFFFF, which the
  // dialog fills in a moment after it exists.
  wchar_t text[1024] = {};
  for (int i = 0; i < 100 && GetDlgItemTextW(box.found, 0xFFFF, text, 1024) == 0; ++i) Sleep(50);
  wchar_t title[256] = {};
  GetWindowTextW(box.found, title, 256);
  PostMessageW(box.found, WM_COMMAND, IDOK, 0);
  ASSERT_EQ(WaitForSingleObject(process.get(), 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  EXPECT_EQ(code, 1u);
  EXPECT_EQ(win32::narrow(title), "Zembrik Benchmark");
  EXPECT_EQ(win32::narrow(text),
            "This computer's graphics driver offers OpenGL 1.1; the window needs OpenGL 3.0. Install the graphics "
            "driver, or run `zembrik-holvane --cli` from a terminal.");
}

}  // namespace
}  // namespace hv::platform
