#include "platform/desktop.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <optional>
#include <system_error>
#include <thread>

#include "platform/windows/readers.h"
#include "platform/windows/win32.h"

namespace hv::platform {
namespace {

// The shell's "access denied": what an address it is never handed gets.
constexpr int kRefused = SE_ERR_ACCESSDENIED;

// The shell's failure code; none on success.
std::optional<int> shell_open(const std::wstring& target) {
  // The shell may hand the address on through COM; it asks for an apartment
  // of the calling thread's own, without the old DDE links.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const auto result = reinterpret_cast<intptr_t>(
      ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (SUCCEEDED(com)) CoUninitialize();
  return win32::shell_open_failure(result);
}

}  // namespace

void open_with_desktop(const std::string& address, DesktopFailure on_failure) {
  // The shell opens whatever it is given, programs included: only web
  // addresses are handed to it.
  if (!address.starts_with("https://") && !address.starts_with("http://")) {
    if (on_failure) on_failure(kRefused);
    return;
  }
  // The shell may wait for the browser it starts; that wait is kept off the
  // caller's thread.
  auto open = [target = win32::widen(address), on_failure = std::move(on_failure)] {
    if (const std::optional<int> code = shell_open(target); code && on_failure) on_failure(*code);
  };
  try {
    std::thread(open).detach();
  } catch (const std::system_error&) {
    // No thread to wait on: the page is still worth opening, at the cost of a
    // frame's delay.
    open();
  }
}

}  // namespace hv::platform
