// A child process for the Win32 tests, driven by its arguments:
//   hold DIR NAME     makes a scratch file, says "ready", then waits to be ended
//   wait              waits to be ended
//   echo TEXT CODE    writes TEXT to standard output and exits with CODE
//   flood BYTES       writes BYTES to standard output and to standard error
//   args ...          writes each argument on a line of its own
//   write-to H TEXT   writes TEXT to the handle whose value is H, if it has one
//   console-cp        in its console set to code page 850: the page after
//                     the program's start and after its console is restored
//   spawn-wait        starts "wait" in a child of its own, which inherits its
//                     standard output, and exits at once
//   code-pages        "ACP OEM": the process's ANSI code page (the manifest's,
//                     which this program carries as the program does) and the
//                     system's OEM code page as the program looks it up
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/scratch_file.h"
#include "platform/windows/win32.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = hv::platform::program_arguments(argc, argv);
  if (args.size() == 1 && args[0] == "console-cp") {
    // The answer goes to the pipe the test reads, not to the new console.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // Started without a window, it may have a console already.
    if (GetConsoleOutputCP() == 0 && !AllocConsole()) return 1;
    if (!SetConsoleOutputCP(850)) return 1;
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    hv::platform::attach_console();
    const UINT during = GetConsoleOutputCP();
    hv::platform::restore_console();
    std::printf("%u %u\n", during, GetConsoleOutputCP());
    return 0;
  }
  hv::platform::attach_console();
  if (args.empty()) return 2;
  const std::string_view mode = args[0];
  if (mode == "hold" && args.size() == 3) {
    auto file = hv::platform::create_scratch_file(args[1], args[2]);
    if (!file) {
      std::fprintf(stderr, "%s\n", file.error().c_str());
      return 1;
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    Sleep(INFINITE);
  }
  if (mode == "wait") Sleep(INFINITE);
  if (mode == "echo" && args.size() == 3) {
    std::fputs(args[1].c_str(), stdout);
    return static_cast<int>(std::stoul(args[2]));
  }
  if (mode == "flood" && args.size() == 2) {
    const std::string block(std::stoul(args[1]), 'x');
    std::fwrite(block.data(), 1, block.size(), stdout);
    std::fwrite(block.data(), 1, block.size(), stderr);
    return 0;
  }
  if (mode == "write-to" && args.size() == 3) {
    const auto handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::stoull(args[1])));
    DWORD n = 0;
    return WriteFile(handle, args[2].data(), static_cast<DWORD>(args[2].size()), &n, nullptr) ? 0 : 1;
  }
  if (mode == "spawn-wait") {
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    std::wstring command = L"\"" + self + L"\" wait";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &info)) {
      return 1;
    }
    std::fputs("spawned\n", stdout);
    return 0;
  }
  if (mode == "code-pages") {
    std::printf("%u %u\n", GetACP(), hv::platform::win32::system_oem_code_page());
    return 0;
  }
  if (mode == "args") {
    for (size_t i = 1; i < args.size(); ++i) std::printf("%s\n", args[i].c_str());
    return 0;
  }
  return 2;
}
