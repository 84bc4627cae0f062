// A child process for the Win32 tests, driven by its arguments:
//   hold DIR NAME     makes a scratch file, says "ready", then waits to be ended
//   wait              waits to be ended
//   echo TEXT CODE    writes TEXT to standard output and exits with CODE
//   flood BYTES       writes BYTES to standard output and to standard error
//   args ...          writes each argument on a line of its own
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/scratch_file.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = hv::platform::program_arguments(argc, argv);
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
  if (mode == "args") {
    for (size_t i = 1; i < args.size(); ++i) std::printf("%s\n", args[i].c_str());
    return 0;
  }
  return 2;
}
