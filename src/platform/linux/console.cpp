#include "platform/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace hv::platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void attach_console() {}

bool is_terminal(std::FILE* stream) { return stream && isatty(fileno(stream)) == 1; }

std::optional<size_t> terminal_columns(std::FILE* stream) {
  winsize size{};
  if (!stream || ioctl(fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

void restore_console() {}

}  // namespace hv::platform
