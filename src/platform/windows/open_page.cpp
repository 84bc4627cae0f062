#include "platform/open_page.h"

#include <windows.h>
#include <shellapi.h>

#include <fmt/format.h>

#include "platform/windows/win32.h"

namespace hv::platform {

std::expected<void, std::string> open_page(std::string_view address) {
  // The shell opens whatever it is given, programs included: only web
  // addresses are handed to it.
  if (!address.starts_with("https://") && !address.starts_with("http://")) {
    return std::unexpected(std::string("not a web address"));
  }
  const std::wstring target = win32::widen(address);
  const auto code = reinterpret_cast<intptr_t>(
      ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // Values of 32 and below are the shell's error codes.
  if (code <= 32) return std::unexpected(fmt::format("the desktop refused to open the page (shell code {})", code));
  return {};
}

}  // namespace hv::platform
