#pragma once
// Processor clocks and temperature sensors, as the rendered scenes record
// them next to their frame rates.

#include <cstdint>
#include <filesystem>
#include <optional>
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
// °C; none when no sensor can be read.
std::optional<double> highest_temperature_celsius(const std::filesystem::path& root);

}  // namespace hv::platform
