#include "platform/environment.h"

#include <windows.h>

#include "platform/windows/win32.h"

namespace hv::platform {

std::optional<std::string> process_environment(std::string_view name) {
  const std::wstring wide_name = win32::widen(name);
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    // A set but empty variable also gives 0; only the error tells them apart.
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // Too small: n is the size needed, its terminating zero included. The
    // value may grow between the calls, so ask again.
    if (n >= value.size()) {
      value.resize(n);
      continue;
    }
    value.resize(n);
    break;
  }
  // Unpaired surrogates have no UTF-8 form: such a value counts as unset
  // rather than reaching a reader changed.
  const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), static_cast<int>(value.size()),
                                        nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::nullopt;
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), static_cast<int>(value.size()), out.data(), bytes,
                      nullptr, nullptr);
  return out;
}

}  // namespace hv::platform
