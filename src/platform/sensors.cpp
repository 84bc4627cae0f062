#include "platform/sensors.h"

namespace hv::platform {

std::optional<uint64_t> energy_delta_uj(uint64_t before, uint64_t after, uint64_t max_energy_range_uj) {
  if (max_energy_range_uj == 0 || before > max_energy_range_uj || after > max_energy_range_uj) return std::nullopt;
  if (after >= before) return after - before;
  return max_energy_range_uj - before + after;
}

std::string sensor_label(std::string_view text, std::string_view fallback) {
  constexpr size_t kMaxNameBytes = 32;
  std::string name;
  for (char c : text) {
    if (name.size() == kMaxNameBytes) break;
    if (c > ' ' && c < 127) name += c;
  }
  return name.empty() ? std::string(fallback) : name;
}

void add_sensor(std::vector<TemperatureSensor>& sensors, std::string name, double celsius) {
  const std::string numbered_prefix = name + ' ';
  size_t same = 0;
  for (const auto& s : sensors) same += s.name == name || s.name.starts_with(numbered_prefix);
  if (same > 0) name.append(1, ' ').append(std::to_string(same + 1));
  sensors.push_back({std::move(name), celsius});
}

std::optional<double> thermal_zone_celsius(std::optional<double> value, ThermalZoneUnit unit) {
  if (!value) return std::nullopt;
  const double tenths = unit == ThermalZoneUnit::tenths_of_kelvin ? *value : *value * 10.0;
  // Written so that a NaN fails too.
  if (!(tenths >= kLowestPlausibleKelvin * 10.0 && tenths <= kHighestPlausibleKelvin * 10.0)) return std::nullopt;
  // In tenths, 0 °C is the exact 2731.5: 3132 tenths give 40.05 °C, not 40.05000000000001.
  return (tenths - 2731.5) / 10.0;
}

std::vector<TemperatureSensor> thermal_zone_sensors(std::span<const ThermalZoneReading> zones, ThermalZoneUnit unit) {
  std::vector<TemperatureSensor> out;
  for (size_t i = 0; i < zones.size(); ++i) {
    if (auto c = thermal_zone_celsius(zones[i].value, unit)) {
      add_sensor(out, sensor_label(zones[i].instance, "thermal_zone" + std::to_string(i)), *c);
    }
  }
  return out;
}

}  // namespace hv::platform
