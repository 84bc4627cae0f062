/*
 * Averages the processor clocks and names the thermal state of the hottest sensor, both read under
 * the given root when called.
 */
#include "bench/fps/machine_sample.h"

#include "bench/fps/frame_stats.h"
#include "platform/sensors.h"

namespace hv {

double cpu_clock_mhz(const std::filesystem::path& root) {
  const std::vector<uint32_t> clocks = platform::processor_clocks_mhz(root);
  // Without this return the division below would be 0/0, a NaN.
  if (clocks.empty()) return 0.0;
  double sum = 0;
  for (uint32_t mhz : clocks) sum += mhz;
  return sum / static_cast<double>(clocks.size());
}

std::string thermal_state(const std::filesystem::path& root) {
  return std::string(thermal_state_for(platform::highest_temperature_celsius(root)));
}

}  // namespace hv
