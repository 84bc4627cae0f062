#include "platform/power.h"

#include "platform/windows/readers.h"
#include "platform/windows/win32.h"

namespace hv::platform {

std::string read_power_source(const std::filesystem::path&) {
  SYSTEM_POWER_STATUS status{};
  if (!GetSystemPowerStatus(&status)) return "unknown";
  return win32::power_source_from_ac_line(status.ACLineStatus);
}

// The active plan's identifier; the facts turn known ones into names.
std::string read_power_profile(const std::filesystem::path&) {
  return win32::read_machine_string(L"SYSTEM\\CurrentControlSet\\Control\\Power\\User\\PowerSchemes",
                                    L"ActivePowerScheme")
      .value_or(std::string());
}

}  // namespace hv::platform
