/*
 * Reads the machine's identifier from the registry, treating a blank value as absent and returning
 * any other untrimmed.
 */
#include "platform/machine_guid.h"

#include "core/text.h"
#include "platform/windows/win32.h"

namespace hv::platform {

std::optional<std::string> read_machine_guid(const std::filesystem::path&) {
  auto guid = win32::read_machine_string(L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid");
  if (!guid || trim(*guid).empty()) return std::nullopt;
  return guid;
}

}  // namespace hv::platform
