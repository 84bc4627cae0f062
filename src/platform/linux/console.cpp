#include "platform/console.h"

namespace hv::platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void attach_console() {}

void restore_console() {}

}  // namespace hv::platform
