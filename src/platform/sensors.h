#pragma once
// Processor clocks and temperature sensors, as the rendered scenes record
// them next to their frame rates.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hv::platform {

// The "cpu MHz" value of every processor block of a cpuinfo text, cut to
// whole MHz; malformed values are skipped.
std::vector<uint32_t> parse_cpuinfo_mhz(std::string_view cpuinfo_text);

// The current clock of each logical processor in whole MHz: the frequency
// driver's readings when it has any, else the processor information table;
// empty when neither can be read.
std::vector<uint32_t> processor_clocks_mhz(const std::filesystem::path& root);

// The highest maximum clock the frequency driver reports over the logical
// processors, in whole MHz (cores of one processor may differ); 0 without a
// frequency driver.
uint32_t max_processor_clock_mhz(const std::filesystem::path& root);

// A millidegree Celsius reading as the kernel writes it ("45000"), in °C.
std::optional<double> parse_millidegrees(std::string_view text);

// The highest current reading of the thermal zones and hardware monitors in
// °C (on Windows, of the ACPI thermal zones that read_temperature_sensors
// lists); none when no sensor can be read.
std::optional<double> highest_temperature_celsius(const std::filesystem::path& root);

// One temperature sensor as the stability test's timeline names it: a
// hardware monitor chip ("k10temp", "coretemp", "nvme") with the highest of
// its readings, or a thermal zone by its type ("x86_pkg_temp", "acpitz"); on
// Windows an ACPI thermal zone by its counter instance ("\_TZ.TZ00").
struct TemperatureSensor {
  std::string name;
  double celsius = 0;
  bool operator==(const TemperatureSensor&) const = default;
};

// Readings outside this range are a sensor's way of saying it has none
// (-128, 255, a disconnected probe's 0x7fff...): they are left out.
inline constexpr double kLowestPlausibleCelsius = -40.0;
inline constexpr double kHighestPlausibleCelsius = 200.0;

// Every hardware monitor chip with a readable temperature input, then every
// thermal zone with a readable temperature, in directory order. A second
// chip or zone of one name is "name 2", "name 3"; unreadable, malformed and
// implausible files are absent. Empty on a machine without sensors. On
// Windows (where `root` means nothing) every ACPI thermal zone the
// performance counters offer a user, by thermal_zone_sensors' rule.
std::vector<TemperatureSensor> read_temperature_sensors(const std::filesystem::path& root);

// Reads the sensors again and again for one caller, as
// read_temperature_sensors does. On Windows the counter query stays open for
// the reader's life: opening one costs milliseconds, too much to pay every
// second. One thread at a time; a reader moved from reads nothing.
class TemperatureReader {
 public:
  explicit TemperatureReader(const std::filesystem::path& root);
  TemperatureReader(TemperatureReader&&) noexcept;
  TemperatureReader& operator=(TemperatureReader&&) noexcept;
  ~TemperatureReader();

  std::vector<TemperatureSensor> read();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A sensor's name from text the system (or a hostile tree) hands over:
// printable ASCII without blanks, cut to 32 bytes, so that a timeline line
// stays one line; `fallback` when nothing is left.
std::string sensor_label(std::string_view text, std::string_view fallback);

// Appends a sensor; a second one of the same name is "name 2", a third "name 3".
void add_sensor(std::vector<TemperatureSensor>& sensors, std::string name, double celsius);

// The two thermal zone counters count in different units: whole kelvin, and
// tenths of a kelvin for the high-precision one.
enum class ThermalZoneUnit { kelvin, tenths_of_kelvin };

// One zone as the thermal zone counters report it: its instance name (UTF-8)
// and the counter's value, none when the counter has no valid data for it.
struct ThermalZoneReading {
  std::string instance;
  std::optional<double> value;
};

// Firmware reports 0 or garbage for a zone it does not use: a value below
// 200 K or above 400 K is no reading (200 K and 400 K themselves are).
inline constexpr double kLowestPlausibleKelvin = 200.0;
inline constexpr double kHighestPlausibleKelvin = 400.0;

// A zone's value in °C; none when absent or implausible.
std::optional<double> thermal_zone_celsius(std::optional<double> value, ThermalZoneUnit unit);

// One sensor per zone with a reading, in order, labelled by its instance
// ("thermal_zone{index}" when the label is empty) and numbered as add_sensor
// numbers.
std::vector<TemperatureSensor> thermal_zone_sensors(std::span<const ThermalZoneReading> zones, ThermalZoneUnit unit);

// A package energy counter of the power-capping interface, in microjoules,
// with the value at which it wraps to 0.
struct EnergyCounter {
  std::string name;  // "package-0"
  uint64_t energy_uj = 0;
  uint64_t max_energy_range_uj = 0;
};

// The top-level (package) zones whose counter the user may read; empty
// where the interface is missing or readable only by root.
std::vector<EnergyCounter> read_package_energy(const std::filesystem::path& root);

// Energy used between two readings of one counter, across one wrap when the
// counter went down; nothing when the range is unknown or a reading lies
// beyond it (a counter that was reset, not wrapped).
std::optional<uint64_t> energy_delta_uj(uint64_t before, uint64_t after, uint64_t max_energy_range_uj);

}  // namespace hv::platform
