#include "platform/power.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/text_file.h"

namespace hv::platform {

std::string read_power_source(const std::filesystem::path& root) {
  const auto dir = under_root(root, "/sys/class/power_supply");
  std::error_code ec;
  std::vector<std::filesystem::path> supplies;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    supplies.push_back(it->path());
  }
  std::sort(supplies.begin(), supplies.end());

  bool mains_online = false;
  bool battery_discharging = false;
  for (const auto& supply : supplies) {
    // Wireless mice, keyboards and gamepads report their own batteries; they
    // say nothing about what powers the machine.
    if (read_first_line(supply / "scope") == "Device") continue;
    const std::string type = read_first_line(supply / "type");
    // USB-C chargers report themselves as USB supplies; they power the
    // machine exactly as a mains adapter does.
    if (type == "Mains" || type.starts_with("USB")) {
      if (read_first_line(supply / "online") == "1") mains_online = true;
    } else if (type == "Battery") {
      if (read_first_line(supply / "status") == "Discharging") battery_discharging = true;
    }
  }
  if (mains_online) return "ac";
  if (battery_discharging) return "battery";
  return "unknown";
}

std::string read_power_profile(const std::filesystem::path& root) {
  std::string profile = read_first_line(under_root(root, "/sys/firmware/acpi/platform_profile"));
  if (!profile.empty()) return profile;
  // The frequency governor is no plan: "powersave" is the normal governor of
  // a full-speed desktop under the pstate drivers.
  return read_first_line(under_root(root, "/sys/devices/system/cpu/cpu0/cpufreq/energy_performance_preference"));
}

}  // namespace hv::platform
