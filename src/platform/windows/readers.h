#pragma once
// The pure parts of the Win32 readers: what the system hands over, turned
// into the program's values without any system call.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/volumes.h"

namespace hv::platform::win32 {

// "11" for a CurrentBuild of 22000 or more, "10" below; none unless the
// trimmed text is an unsigned 32-bit decimal number (an optional leading
// plus sign allowed).
std::optional<std::string> windows_version_from_build(std::string_view current_build);

// GetSystemPowerStatus's ACLineStatus: 0 "battery", 1 "ac", else "unknown".
std::string power_source_from_ac_line(uint8_t ac_line_status);

// The product id of a STORAGE_DEVICE_DESCRIPTOR as IOCTL_STORAGE_QUERY_PROPERTY
// returned it (`returned` is the byte count it reported): decoded as UTF-8
// with replacement and trimmed; empty when the descriptor is short or the
// offset is 0 or outside the returned bytes.
std::string storage_product_id(std::span<const uint8_t> returned);

// The system volume among the fixed volumes: the one mounted at C:\ (letter
// case aside), else the only one, else the largest (the later on a tie).
std::optional<Volume> system_volume_of(std::span<const Volume> volumes);

// The layout CallNtPowerInformation fills for ProcessorInformation; the
// Windows SDK documents it but does not declare it.
struct ProcessorPowerInformation {
  uint32_t Number;
  uint32_t MaxMhz;  // the rated (base) clock, not a maximum: boosting cores pass it
  uint32_t CurrentMhz;
  uint32_t MhzLimit;
  uint32_t MaxIdleState;
  uint32_t CurrentIdleState;
};

// The current clock of each processor in the table, zeros left out. MaxMhz is
// never taken for a maximum clock.
std::vector<uint32_t> current_clocks_mhz(std::span<const ProcessorPowerInformation> table);

// ShellExecuteW's result as the integer the system documents it to be: 32
// or less is a failure with that code (0 is "out of memory"), more is success.
std::optional<int> shell_open_failure(intptr_t result);

// A FILETIME (100 ns ticks since 1601-01-01 UTC) as nanoseconds since
// 1970-01-01 UTC; negative before 1970, saturated outside 1677 to 2262.
int64_t unix_ns_from_file_time(uint64_t ticks);

// One command line from a program path (which holds no quote) and its
// arguments, each quoted so that CommandLineToArgvW gives them back unchanged.
std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& arguments);

}  // namespace hv::platform::win32
