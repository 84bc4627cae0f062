#include "platform/window_start.h"

#include <windows.h>

#include "platform/windows/win32.h"

namespace hv::platform {
namespace {

// Per user session ("Local\"): another user's window on the same machine is
// theirs.
constexpr wchar_t kWindowMutex[] = L"Local\\ZembrikHolvane.MainWindow";
// The window toolkit's class for every window it makes; with the title it
// names our main window and not another program's.
constexpr wchar_t kWindowClass[] = L"GLFW30";

// The first process opens its window within moments of taking the claim; a
// second start during those moments waits for it a little.
constexpr int kFindAttempts = 30;
constexpr DWORD kFindPauseMs = 100;

// Held until the process ends, which releases it however the process ends,
// or until the window has failed to open.
win32::Handle claim;

}  // namespace

bool claim_single_window(std::string_view window_title) {
  claim = win32::Handle(CreateMutexW(nullptr, FALSE, kWindowMutex));
  // Without a mutex nothing can be told: open the window rather than none.
  if (!claim || GetLastError() != ERROR_ALREADY_EXISTS) return true;
  claim.reset();
  const std::wstring title = win32::widen(window_title);
  for (int attempt = 0; attempt < kFindAttempts; ++attempt) {
    if (HWND window = FindWindowW(kWindowClass, title.c_str())) {
      if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
      SetForegroundWindow(window);
      return false;
    }
    Sleep(kFindPauseMs);
  }
  return false;
}

void release_single_window() { claim.reset(); }

void show_start_failure(std::string_view title, std::string_view text) {
  MessageBoxW(nullptr, win32::widen(text).c_str(), win32::widen(title).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace hv::platform
