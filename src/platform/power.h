#pragma once

#include <filesystem>
#include <string>

namespace hv::platform {

// "ac" on mains, "battery" on a discharging battery with no mains online,
// else "unknown".
std::string read_power_source(const std::filesystem::path& root);

}  // namespace hv::platform
