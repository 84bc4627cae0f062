#include "platform/sensors.h"

#include <windows.h>
#include <powrprof.h>

#include <algorithm>

#include "platform/system.h"
#include "platform/windows/win32.h"

namespace hv::platform {
namespace {

// The layout CallNtPowerInformation fills for ProcessorInformation; the
// Windows SDK documents it but does not declare it.
struct ProcessorPowerInformation {
  ULONG Number;
  ULONG MaxMhz;
  ULONG CurrentMhz;
  ULONG MhzLimit;
  ULONG MaxIdleState;
  ULONG CurrentIdleState;
};

std::vector<ProcessorPowerInformation> processor_power_information() {
  std::vector<ProcessorPowerInformation> info(processor_count());
  const auto bytes = static_cast<ULONG>(info.size() * sizeof(ProcessorPowerInformation));
  if (CallNtPowerInformation(ProcessorInformation, nullptr, 0, info.data(), bytes) != 0) return {};
  return info;
}

}  // namespace

std::vector<uint32_t> processor_clocks_mhz(const std::filesystem::path&) {
  std::vector<uint32_t> clocks;
  for (const ProcessorPowerInformation& p : processor_power_information()) {
    if (p.CurrentMhz != 0) clocks.push_back(p.CurrentMhz);
  }
  return clocks;
}

uint32_t max_processor_clock_mhz(const std::filesystem::path&) {
  uint32_t highest = 0;
  for (const ProcessorPowerInformation& p : processor_power_information()) highest = std::max<uint32_t>(highest, p.MaxMhz);
  return highest;
}

// Windows offers no temperature reading to an ordinary process without WMI
// providers that most machines lack; the thermal state stays unknown.
std::optional<double> highest_temperature_celsius(const std::filesystem::path&) { return std::nullopt; }

}  // namespace hv::platform
