/*
 * Looks up a process variable; one set to nothing gives an empty string, not nullopt.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace hv::platform {

std::optional<std::string> process_environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace hv::platform
