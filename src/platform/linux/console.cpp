/*
 * Drops the program name from the arguments and asks isatty about streams; attaching and restoring
 * a console do nothing here.
 */
#include "platform/console.h"

#include <unistd.h>

namespace hv::platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void attach_console() {}

bool is_terminal(std::FILE* stream) { return stream && isatty(fileno(stream)) == 1; }

void restore_console() {}

}  // namespace hv::platform
