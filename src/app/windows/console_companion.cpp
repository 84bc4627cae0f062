// zembrik-holvane.com, the console program installed beside the window
// program zembrik-holvane.exe. A console looks for NAME.com before NAME.exe,
// so `zembrik-holvane --cli` typed in cmd or PowerShell starts this program:
// it starts the window program with the same arguments, lends it its console
// and its standard handles, waits for it and ends with its exit code. A
// script then sees the report before its next command and the exit code in
// %ERRORLEVEL% or $LASTEXITCODE, as with any console program; without options
// the window program still opens its window.
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/windows/win32.h"

namespace {

// The command line without the program's own name, exactly as typed: the
// window program splits it by the same rules, so no argument changes on the
// way. The name ends at the closing quote when it starts with one, else at
// the first blank.
std::wstring_view arguments_after_program(std::wstring_view line) {
  size_t end = 0;
  if (!line.empty() && line[0] == L'"') {
    end = line.find(L'"', 1);
    end = end == std::wstring_view::npos ? line.size() : end + 1;
  } else {
    end = line.find_first_of(L" \t");
    if (end == std::wstring_view::npos) end = line.size();
  }
  line.remove_prefix(end);
  const size_t start = line.find_first_not_of(L" \t");
  return start == std::wstring_view::npos ? std::wstring_view() : line.substr(start);
}

// This program's own path with ".exe" for its ".com".
std::wstring window_program_path() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  const size_t dot = path.find_last_of(L'.');
  const size_t slash = path.find_last_of(L"\\/");
  if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) path.resize(dot);
  return path + L".exe";
}

// An inheritable copy of a standard handle; null when there is none.
hv::platform::win32::Handle inheritable(DWORD which) {
  const HANDLE h = GetStdHandle(which);
  HANDLE copy = nullptr;
  if (h == nullptr || h == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return {};
  }
  return hv::platform::win32::Handle(copy);
}

// Ctrl+C and Ctrl+Break reach the window program too, which stops its run
// and ends; this program waits for that and passes its exit code on.
BOOL WINAPI outlive_interrupt(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

}  // namespace

int main() {
  namespace win32 = hv::platform::win32;
  const std::wstring program = window_program_path();
  std::wstring command = L"\"" + program + L"\"";
  if (const std::wstring_view args = arguments_after_program(GetCommandLineW()); !args.empty()) {
    command += L" ";
    command += args;
  }
  const win32::Handle in = inheritable(STD_INPUT_HANDLE);
  const win32::Handle out = inheritable(STD_OUTPUT_HANDLE);
  const win32::Handle err = inheritable(STD_ERROR_HANDLE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.get();
  startup.hStdOutput = out.get();
  startup.hStdError = err.get();
  PROCESS_INFORMATION info{};
  SetConsoleCtrlHandler(outlive_interrupt, TRUE);
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &info)) {
    const std::string why = win32::last_error_text();
    std::fprintf(stderr, "zembrik-holvane: cannot start %s: %s\n", win32::narrow(program).c_str(), why.c_str());
    return 1;
  }
  const win32::Handle process(info.hProcess);
  const win32::Handle thread(info.hThread);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.get(), &code);
  return static_cast<int>(code);
}
