#pragma once

#include <filesystem>
#include <string>

namespace hv::platform {

// "ac" on mains, "battery" on a discharging battery with no mains online,
// else "unknown". Batteries of peripherals (scope "Device") do not count.
std::string read_power_source(const std::filesystem::path& root);

// The active power policy as the platform names it: the firmware's platform
// profile ("balanced", "performance", ...), else the energy-performance
// preference of the first processor ("balance_performance", ...); empty when
// there is neither.
std::string read_power_profile(const std::filesystem::path& root);

}  // namespace hv::platform
