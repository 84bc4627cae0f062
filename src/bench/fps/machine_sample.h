#pragma once
// The processor clock and thermal state sampled after each scene.

#include <filesystem>
#include <string>

namespace hv {

// Mean current clock of the logical processors in MHz; 0 when none reports.
double cpu_clock_mhz(const std::filesystem::path& root);

// "nominal", "fair", "serious", "critical" or "unknown" from the hottest sensor.
std::string thermal_state(const std::filesystem::path& root);

}  // namespace hv
