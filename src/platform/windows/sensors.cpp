#include "platform/sensors.h"

#include <windows.h>
#include <powrprof.h>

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

}  // namespace

std::vector<uint32_t> processor_clocks_mhz(const std::filesystem::path&) {
  std::vector<ProcessorPowerInformation> info(processor_count());
  const auto bytes = static_cast<ULONG>(info.size() * sizeof(ProcessorPowerInformation));
  if (CallNtPowerInformation(ProcessorInformation, nullptr, 0, info.data(), bytes) != 0) return {};
  std::vector<uint32_t> clocks;
  for (const ProcessorPowerInformation& p : info) {
    if (p.CurrentMhz != 0) clocks.push_back(p.CurrentMhz);
  }
  return clocks;
}

// Windows offers no temperature reading to an ordinary process without WMI
// providers that most machines lack; the thermal state stays unknown.
std::optional<double> highest_temperature_celsius(const std::filesystem::path&) { return std::nullopt; }

}  // namespace hv::platform
