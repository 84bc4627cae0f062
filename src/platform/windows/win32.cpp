#include "platform/windows/win32.h"

#include <algorithm>
#include <vector>

#include "core/text.h"
#include "core/utf8.h"

namespace hv::platform::win32 {

std::wstring widen(std::string_view utf8) {
  // A length of zero makes the system call fail, so empty input returns before it.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::string console_output_to_utf8(std::string_view bytes, UINT code_page) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  if (bytes.empty() || is_valid_utf8(bytes)) return std::string(bytes);
  // The API counts in int, so input past 0x7FFFFFFF bytes is cut off there.
  const int size = static_cast<int>(std::min<size_t>(bytes.size(), 0x7FFFFFFF));
  const int n = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  // No length comes back when the code page cannot be used; the bytes are then read as damaged
  // UTF-8.
  if (n <= 0) return decode_utf8_lossy(bytes);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), size, wide.data(), n);
  return narrow(wide);
}

namespace {

// A locale's OEM code page; 0 when the locale is unknown. With
// LOCALE_RETURN_NUMBER the answer is a number, its size counted in characters.
UINT locale_oem_code_page(const wchar_t* locale) {
  DWORD page = 0;
  const int n = GetLocaleInfoEx(locale, LOCALE_IDEFAULTCODEPAGE | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&page),
                                sizeof page / sizeof(wchar_t));
  return n > 0 ? page : 0;
}

}  // namespace

UINT system_oem_code_page() {
  if (const UINT page = locale_oem_code_page(LOCALE_NAME_SYSTEM_DEFAULT); page != 0) return page;
  // Some systems (Wine) know the system locale by its name only.
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (GetSystemDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) > 0) {
    if (const UINT page = locale_oem_code_page(name); page != 0) return page;
  }
  return GetOEMCP();
}

std::string message_text(DWORD code, HMODULE module) {
  wchar_t* buffer = nullptr;
  const DWORD source = module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
  // The system allocates the buffer, which is why its address is passed and LocalFree follows.
  // Without arguments to insert, placeholders such as %1 must stay as they are.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | source | FORMAT_MESSAGE_IGNORE_INSERTS, module, code,
                                 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n != 0 && buffer) text = std::string(trim(narrow(std::wstring_view(buffer, n))));
  if (buffer) LocalFree(buffer);
  return text;
}

std::string error_text(DWORD code) {
  std::string text = message_text(code, nullptr);
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

std::string last_error_text() { return error_text(GetLastError()); }

std::optional<std::string> read_machine_string(const wchar_t* key, const wchar_t* value) {
  // Registry values are outside data: a value longer than this is not one
  // of the short texts read here.
  constexpr DWORD kLimitBytes = 4096;
  // 4096 bytes make 2048 characters; the one extra stays zero because the call is told only of
  // 4096 bytes.
  std::vector<wchar_t> buffer(kLimitBytes / sizeof(wchar_t) + 1, L'\0');
  DWORD bytes = kLimitBytes;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, buffer.data(),
                   &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The count includes the terminating zero that RegGetValueW guarantees.
  const size_t chars = bytes / sizeof(wchar_t);
  // "AB" with its terminator counts 6 bytes, so 3 characters, and the loop leaves 2.
  std::wstring_view text(buffer.data(), chars);
  while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
  return narrow(text);
}

}  // namespace hv::platform::win32
