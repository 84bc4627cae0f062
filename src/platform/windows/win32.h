#pragma once
// What the Win32 implementations share: UTF-8 and UTF-16 conversions, the
// system's error texts, an owner for kernel handles and registry reads.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace hv::platform::win32 {

// Invalid sequences become U+FFFD either way.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// A console program's output as UTF-8: UTF-8 as it is (a leading byte-order
// mark dropped); anything else is read in `code_page`, the console's code page
// the program wrote in (the OEM code page of a new console: 866 on a Russian
// system, 737 Greek, 857 Turkish).
std::string console_output_to_utf8(std::string_view bytes, UINT code_page);

// The system's OEM code page, the one a new console starts in. Not
// GetOEMCP(): in a process whose manifest makes UTF-8 its code page, as
// ours does, that answers UTF-8 (65001) whatever the system's page is.
UINT system_oem_code_page();

// The text of a message in `module`'s table (the system's when null), trimmed;
// empty when there is none.
std::string message_text(DWORD code, HMODULE module);

// The system's text for an error code, trimmed; "error {code}" when it has none.
std::string error_text(DWORD code);
std::string last_error_text();

// A move-only owner of a kernel handle (file, process, pipe, thread).
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() { reset(); }
  Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  HANDLE release() { return std::exchange(h_, nullptr); }
  void reset() {
    if (h_) CloseHandle(std::exchange(h_, nullptr));
  }

 private:
  HANDLE h_ = nullptr;
};

// A REG_SZ value under HKEY_LOCAL_MACHINE (the 64-bit view, as the program
// is 64-bit); none when the key or value is missing, of another type or
// longer than a short text.
std::optional<std::string> read_machine_string(const wchar_t* key, const wchar_t* value);

}  // namespace hv::platform::win32
