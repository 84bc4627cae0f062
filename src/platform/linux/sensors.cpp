#include "platform/sensors.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>

#include "core/text.h"
#include "platform/text_file.h"

namespace hv::platform {
namespace {

// Bounds on what a hostile or odd sysfs tree can make us read.
constexpr size_t kMaxEntries = 4096;

// A missing or unreadable directory sets `ec` and gives an empty list. The cap counts matching
// names, not names scanned, and applies before the sort.
std::vector<std::filesystem::path> sorted_entries(const std::filesystem::path& dir, std::string_view prefix) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end && out.size() < kMaxEntries;
       it.increment(ec)) {
    if (it->path().filename().string().starts_with(prefix)) out.push_back(it->path());
  }
  // The order is by text, so cpu10 comes before cpu2; a position in the result is not a processor
  // number.
  std::sort(out.begin(), out.end());
  return out;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The whole trimmed text must be digits: empty text, a sign, trailing characters or a value beyond
// 64 bits gives none.
std::optional<uint64_t> parse_unsigned(std::string_view s) {
  s = trim(s);
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// One reading of the frequency driver per logical processor that has it, in
// whole MHz (the driver writes kHz).
std::vector<uint32_t> driver_clocks_mhz(const std::filesystem::path& root, std::string_view file) {
  std::vector<uint32_t> out;
  for (const auto& cpu : sorted_entries(under_root(root, "/sys/devices/system/cpu"), "cpu")) {
    // The prefix also matches siblings such as "cpufreq"; dropping the three letters of "cpu" must
    // leave only digits.
    if (!all_digits(cpu.filename().string().substr(3))) continue;
    const auto khz = parse_unsigned(read_first_line(cpu / "cpufreq" / file));
    // The range is checked before narrowing, so a huge reading is dropped rather than wrapped;
    // 3600000 kHz becomes 3600.
    if (khz && *khz / 1000 <= UINT32_MAX) out.push_back(static_cast<uint32_t>(*khz / 1000));
  }
  return out;
}

}  // namespace

std::vector<uint32_t> parse_cpuinfo_mhz(std::string_view text) {
  std::vector<uint32_t> out;
  for (std::string_view line : Lines(text)) {
    if (out.size() == kMaxEntries) break;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "cpu MHz") continue;
    std::string_view value = trim(line.substr(colon + 1));
    // Cuts the fraction, so "2400.123" becomes "2400"; without a point, find gives npos and the
    // value stays whole.
    value = value.substr(0, value.find('.'));
    if (auto v = parse_unsigned(value); v && *v <= UINT32_MAX) out.push_back(static_cast<uint32_t>(*v));
  }
  return out;
}

std::vector<uint32_t> processor_clocks_mhz(const std::filesystem::path& root) {
  std::vector<uint32_t> out = driver_clocks_mhz(root, "scaling_cur_freq");
  if (!out.empty()) return out;
  if (auto text = read_text_lines(under_root(root, "/proc/cpuinfo"), kCpuinfoLimit)) return parse_cpuinfo_mhz(*text);
  return {};
}

uint32_t max_processor_clock_mhz(const std::filesystem::path& root) {
  const std::vector<uint32_t> clocks = driver_clocks_mhz(root, "cpuinfo_max_freq");
  return clocks.empty() ? 0 : *std::max_element(clocks.begin(), clocks.end());
}

std::optional<double> parse_millidegrees(std::string_view text) {
  text = trim(text);
  int64_t v = 0;
  // The signed type lets readings below zero through: "-5000" gives -5.0.
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return static_cast<double>(v) / 1000.0;
}

std::optional<double> highest_temperature_celsius(const std::filesystem::path& root) {
  std::optional<double> highest;
  auto consider = [&](const std::filesystem::path& file) {
    if (auto c = parse_millidegrees(read_first_line(file)); c && (!highest || *c > *highest)) highest = c;
  };
  for (const auto& zone : sorted_entries(under_root(root, "/sys/class/thermal"), "thermal_zone")) {
    consider(zone / "temp");
  }
  for (const auto& mon : sorted_entries(under_root(root, "/sys/class/hwmon"), "hwmon")) {
    for (const auto& input : sorted_entries(mon, "temp")) {
      // Keeps names like "temp1_input" and passes over the other files of the same sensor, such as
      // its limits.
      if (input.filename().string().ends_with("_input")) consider(input);
    }
  }
  return highest;
}

namespace {

std::optional<double> plausible_celsius(const std::filesystem::path& file) {
  const auto c = parse_millidegrees(read_first_line(file));
  if (!c || *c < kLowestPlausibleCelsius || *c > kHighestPlausibleCelsius) return std::nullopt;
  return c;
}

// Names come from files anyone can write on a hostile tree.
std::string sensor_name(const std::filesystem::path& file, std::string_view fallback) {
  return sensor_label(read_first_line(file), fallback);
}

}  // namespace

std::vector<TemperatureSensor> read_temperature_sensors(const std::filesystem::path& root) {
  std::vector<TemperatureSensor> out;
  for (const auto& mon : sorted_entries(under_root(root, "/sys/class/hwmon"), "hwmon")) {
    std::optional<double> highest;
    for (const auto& input : sorted_entries(mon, "temp")) {
      if (!input.filename().string().ends_with("_input")) continue;
      if (auto c = plausible_celsius(input); c && (!highest || *c > *highest)) highest = c;
    }
    if (highest) add_sensor(out, sensor_name(mon / "name", mon.filename().string()), *highest);
  }
  for (const auto& zone : sorted_entries(under_root(root, "/sys/class/thermal"), "thermal_zone")) {
    if (auto c = plausible_celsius(zone / "temp")) {
      add_sensor(out, sensor_name(zone / "type", zone.filename().string()), *c);
    }
  }
  return out;
}

struct TemperatureReader::State {
  std::filesystem::path root;
};

TemperatureReader::TemperatureReader(const std::filesystem::path& root) : state_(std::make_unique<State>(root)) {}
TemperatureReader::TemperatureReader(TemperatureReader&&) noexcept = default;
TemperatureReader& TemperatureReader::operator=(TemperatureReader&&) noexcept = default;
TemperatureReader::~TemperatureReader() = default;

std::vector<TemperatureSensor> TemperatureReader::read() {
  return state_ ? read_temperature_sensors(state_->root) : std::vector<TemperatureSensor>{};
}

std::vector<EnergyCounter> read_package_energy(const std::filesystem::path& root) {
  std::vector<EnergyCounter> out;
  for (const auto& zone : sorted_entries(under_root(root, "/sys/class/powercap"), "intel-rapl:")) {
    // Sub-zones ("intel-rapl:0:1", cores or DRAM) are parts of a package.
    if (zone.filename().string().find(':', 11) != std::string::npos) continue;
    const auto energy = parse_unsigned(read_first_line(zone / "energy_uj"));
    const auto range = parse_unsigned(read_first_line(zone / "max_energy_range_uj"));
    if (!energy || !range || *range == 0) continue;
    out.push_back({sensor_name(zone / "name", zone.filename().string()), *energy, *range});
  }
  return out;
}

}  // namespace hv::platform
