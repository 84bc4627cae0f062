#include "platform/console.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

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

}  // namespace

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
  if (!usable(GetStdHandle(STD_OUTPUT_HANDLE)) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    take_device(STD_OUTPUT_HANDLE, L"CONOUT$", GENERIC_READ | GENERIC_WRITE, "CONOUT$", "w", stdout);
    take_device(STD_ERROR_HANDLE, L"CONOUT$", GENERIC_READ | GENERIC_WRITE, "CONOUT$", "w", stderr);
    take_device(STD_INPUT_HANDLE, L"CONIN$", GENERIC_READ | GENERIC_WRITE, "CONIN$", "r", stdin);
  }
  // The reports and the JSON document end their lines in "\n" alone, as on
  // every other system.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool is_terminal(std::FILE* stream) { return stream && _isatty(_fileno(stream)) != 0; }

}  // namespace hv::platform
