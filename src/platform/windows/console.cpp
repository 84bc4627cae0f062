#include "platform/console.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/windows/win32.h"

namespace hv::platform {
namespace {

bool usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

void take_device(DWORD which, const wchar_t* device, DWORD access, const char* crt_device, const char* mode,
                 std::FILE* stream) {
  HANDLE h = CreateFileW(device, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  SetStdHandle(which, h);
  // The C runtime made its streams at start-up, from the handles it found.
  (void)std::freopen(crt_device, mode, stream);
}

// The console's output code page before the program set UTF-8; 0 when the
// program has no console or left the page as it was. The console is the
// shell's too: the shell goes on in the page it had.
std::atomic<UINT> saved_output_code_page{0};

void restore_output_code_page() {
  if (const UINT page = saved_output_code_page.exchange(0); page != 0) SetConsoleOutputCP(page);
}

// Ctrl+C and a closed console end the process without the C runtime's exit
// handlers; the page is restored on the way, and the system's own handler
// still ends the process.
BOOL WINAPI restore_on_signal(DWORD) {
  restore_output_code_page();
  return FALSE;
}

// Everything the program writes is UTF-8 (folder names, the facts); a
// console left in its OEM code page shows every non-ASCII character garbled.
void use_utf8_output() {
  const UINT page = GetConsoleOutputCP();
  if (page == 0 || page == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  saved_output_code_page = page;
  std::atexit(restore_output_code_page);
  SetConsoleCtrlHandler(restore_on_signal, TRUE);
}

}  // namespace

void restore_console() { restore_output_code_page(); }

std::vector<std::string> program_arguments(int, char**) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  if (!args) return out;
  for (int i = 1; i < count; ++i) out.push_back(win32::narrow(args[i]));
  LocalFree(args);
  return out;
}

void attach_console() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!usable(out)) {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
      take_device(STD_OUTPUT_HANDLE, L"CONOUT$", GENERIC_READ | GENERIC_WRITE, "CONOUT$", "w", stdout);
      take_device(STD_ERROR_HANDLE, L"CONOUT$", GENERIC_READ | GENERIC_WRITE, "CONOUT$", "w", stderr);
      take_device(STD_INPUT_HANDLE, L"CONIN$", GENERIC_READ | GENERIC_WRITE, "CONIN$", "r", stdin);
    }
  } else if (GetConsoleWindow() == nullptr && GetFileType(out) == FILE_TYPE_CHAR) {
    // Handed a console's handles by the console program that started it
    // (zembrik-holvane.com), the program joins that console too, keeping the
    // handles it was given: Ctrl+C then reaches it, and the console shows its
    // UTF-8. A file or a pipe is not a console, and nothing is attached.
    AttachConsole(ATTACH_PARENT_PROCESS);
  }
  use_utf8_output();
  // The reports and the JSON document end their lines in "\n" alone, as on
  // every other system.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool is_terminal(std::FILE* stream) { return stream && _isatty(_fileno(stream)) != 0; }

std::optional<size_t> terminal_columns(std::FILE* stream) {
  if (!stream) return std::nullopt;
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!usable(h) || !GetConsoleScreenBufferInfo(h, &info)) return std::nullopt;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (columns <= 0) return std::nullopt;
  return static_cast<size_t>(columns);
}

}  // namespace hv::platform
