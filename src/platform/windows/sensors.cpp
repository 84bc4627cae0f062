#include "platform/sensors.h"

#include <windows.h>
#include <pdh.h>
#include <pdhmsg.h>
#include <powrprof.h>

#include <algorithm>
#include <memory>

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

struct QueryCloser {
  void operator()(PDH_HQUERY query) const { PdhCloseQuery(query); }
};
using Query = std::unique_ptr<void, QueryCloser>;

// The thermal zones as the performance counters offer them to any user
// (WMI's thermal zone class answers administrators only). The high-precision
// counter came with later builds of Windows 10; the whole-kelvin one is the
// fallback, also where the first has no reading at all.
struct ZoneCounter {
  const wchar_t* path;
  ThermalZoneUnit unit;
};
constexpr ZoneCounter kZoneCounters[] = {
    {L"\\Thermal Zone Information(*)\\High Precision Temperature", ThermalZoneUnit::tenths_of_kelvin},
    {L"\\Thermal Zone Information(*)\\Temperature", ThermalZoneUnit::kelvin},
};

struct AddedCounter {
  PDH_HCOUNTER counter = nullptr;
  ThermalZoneUnit unit = ThermalZoneUnit::kelvin;
};

// The counter's value for every instance, as the last collection left it.
// No scaling: a counter's default scale would move the decimal point.
std::vector<ThermalZoneReading> zone_readings(PDH_HCOUNTER counter) {
  constexpr DWORD kFormat = PDH_FMT_DOUBLE | PDH_FMT_NOSCALE | PDH_FMT_NOCAP100;
  DWORD bytes = 0;
  DWORD count = 0;
  const auto format = [&](PDH_FMT_COUNTERVALUE_ITEM_W* items) {
    return static_cast<DWORD>(PdhGetFormattedCounterArrayW(counter, kFormat, &bytes, &count, items));
  };
  // Zones may come and go between asking for the size and for the items.
  for (int attempt = 0; attempt < 3; ++attempt) {
    bytes = 0;
    if (format(nullptr) != PDH_MORE_DATA) return {};
    // The names follow the items in the same buffer; the items give it their alignment.
    std::vector<PDH_FMT_COUNTERVALUE_ITEM_W> items(bytes / sizeof(PDH_FMT_COUNTERVALUE_ITEM_W) + 1);
    bytes = static_cast<DWORD>(items.size() * sizeof(PDH_FMT_COUNTERVALUE_ITEM_W));
    const DWORD status = format(items.data());
    if (status == PDH_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return {};
    std::vector<ThermalZoneReading> out;
    for (const auto& item : std::span(items).first(std::min<size_t>(count, items.size()))) {
      const DWORD s = item.FmtValue.CStatus;
      const bool valid = s == PDH_CSTATUS_VALID_DATA || s == PDH_CSTATUS_NEW_DATA;
      out.push_back({item.szName ? win32::narrow(item.szName) : std::string(),
                     valid ? std::optional(item.FmtValue.doubleValue) : std::nullopt});
    }
    return out;
  }
  return {};
}

}  // namespace

std::vector<uint32_t> processor_clocks_mhz(const std::filesystem::path&) {
  return win32::current_clocks_mhz(processor_power_information());
}

// Windows has no frequency driver that reports a maximum: the power
// information's MaxMhz is the rated (base) clock, which boosting cores pass.
// The maximum comes from SMBIOS alone.
uint32_t max_processor_clock_mhz(const std::filesystem::path&) { return 0; }

struct TemperatureReader::State {
  Query query;
  std::vector<AddedCounter> counters;  // in kZoneCounters' order of preference
};

// Where the system has no such counter (older systems, Wine) the query holds
// none and every read is empty.
TemperatureReader::TemperatureReader(const std::filesystem::path&) : state_(std::make_unique<State>()) {
  PDH_HQUERY query = nullptr;
  if (PdhOpenQueryW(nullptr, 0, &query) != ERROR_SUCCESS) return;
  state_->query.reset(query);
  for (const ZoneCounter& z : kZoneCounters) {
    PDH_HCOUNTER counter = nullptr;
    // The English path: the localised names differ on a German or Russian system.
    if (PdhAddEnglishCounterW(query, z.path, 0, &counter) == ERROR_SUCCESS) {
      state_->counters.push_back({counter, z.unit});
    }
  }
}

TemperatureReader::TemperatureReader(TemperatureReader&&) noexcept = default;
TemperatureReader& TemperatureReader::operator=(TemperatureReader&&) noexcept = default;
TemperatureReader::~TemperatureReader() = default;

std::vector<TemperatureSensor> TemperatureReader::read() {
  if (!state_ || state_->counters.empty() || PdhCollectQueryData(state_->query.get()) != ERROR_SUCCESS) return {};
  for (const AddedCounter& c : state_->counters) {
    std::vector<TemperatureSensor> sensors = thermal_zone_sensors(zone_readings(c.counter), c.unit);
    if (!sensors.empty()) return sensors;
  }
  return {};
}

std::vector<TemperatureSensor> read_temperature_sensors(const std::filesystem::path& root) {
  return TemperatureReader(root).read();
}

std::optional<double> highest_temperature_celsius(const std::filesystem::path& root) {
  std::optional<double> highest;
  for (const TemperatureSensor& s : read_temperature_sensors(root)) {
    if (!highest || s.celsius > *highest) highest = s.celsius;
  }
  return highest;
}

// The processor's energy counters are read by a kernel driver on Windows,
// never by an ordinary process.
std::vector<EnergyCounter> read_package_energy(const std::filesystem::path&) { return {}; }

}  // namespace hv::platform
