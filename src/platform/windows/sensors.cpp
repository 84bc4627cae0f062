#include "platform/sensors.h"

#include <windows.h>
#include <powrprof.h>

#include <algorithm>

#include "platform/system.h"
#include "platform/windows/readers.h"
#include "platform/windows/win32.h"

namespace hv::platform {
namespace {

std::vector<win32::ProcessorPowerInformation> processor_power_information() {
  std::vector<win32::ProcessorPowerInformation> info(processor_count());
  const auto bytes = static_cast<ULONG>(info.size() * sizeof(win32::ProcessorPowerInformation));
  if (CallNtPowerInformation(ProcessorInformation, nullptr, 0, info.data(), bytes) != 0) return {};
  return info;
}

}  // namespace

std::vector<uint32_t> processor_clocks_mhz(const std::filesystem::path&) {
  return win32::current_clocks_mhz(processor_power_information());
}

// Windows has no frequency driver that reports a maximum: the power
// information's MaxMhz is the rated (base) clock, which boosting cores pass.
// The maximum comes from SMBIOS alone.
uint32_t max_processor_clock_mhz(const std::filesystem::path&) { return 0; }

// Windows offers no temperature reading to an ordinary process without WMI
// providers that most machines lack; the thermal state stays unknown.
std::optional<double> highest_temperature_celsius(const std::filesystem::path&) { return std::nullopt; }

std::vector<TemperatureSensor> read_temperature_sensors(const std::filesystem::path&) { return {}; }

// The processor's energy counters are read by a kernel driver on Windows,
// never by an ordinary process.
std::vector<EnergyCounter> read_package_energy(const std::filesystem::path&) { return {}; }

}  // namespace hv::platform
