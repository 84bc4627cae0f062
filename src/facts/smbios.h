#pragma once
// The firmware, board and memory facts of the machine's SMBIOS tables.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hv {

// Empty texts and zero clocks are facts the firmware did not report.
struct Firmware {
  std::string bios_vendor;
  std::string bios_version;
  std::string bios_date;
  std::string board_vendor;
  std::string board_name;
  std::string system_vendor;
  std::string system_name;
  uint32_t cpu_max_mhz = 0;
  uint32_t cpu_boot_mhz = 0;
};

// Whether any of the seven texts was reported.
bool has_any_text(const Firmware& firmware);

// Over the populated memory devices.
struct RamInfo {
  std::string kind;  // "DDR5"; empty when no device's type has a name
  uint32_t speed_mtps = 0;
  uint32_t configured_mtps = 0;
  uint32_t modules = 0;
  uint32_t channels = 0;  // 0 when it cannot be told
  uint64_t capacity_gb = 0;
};

// Where a result came from: the structure table itself, or (when the table
// cannot be read, as by an ordinary user) the copies of its facts that the
// system keeps readable by everyone: the firmware strings under sysfs and the
// memory devices in udev's database. The copies carry no clocks.
enum class SmbiosSource { Table, SystemCopies };

struct Smbios {
  Firmware firmware;
  std::optional<RamInfo> ram;  // absent when no populated memory device was found
  SmbiosSource source = SmbiosSource::Table;
};

// Walks a structure table, given raw, behind the 8-byte header of the
// Windows firmware-table service, or behind an SMBIOS entry point. Absent when
// no start offset yields identity data or a populated memory device. Never
// reads outside `table`. Trace lines go to the diagnostic sink when
// HV_RAM_DEBUG is set.
std::optional<Smbios> parse_smbios(std::span<const uint8_t> table);

// The channel letter or digit a memory locator names ("ChannelA-DIMM0" gives
// 'A', "DIMM_A2" gives 'A', "DIMM0" gives nothing), upper-cased.
std::optional<char> memory_channel_id(std::string_view locator);

// The memory devices of udev's entry for the DMI device
// ("E:MEMORY_DEVICE_<n>_SIZE=<bytes>", _TYPE, _SPEED_MTS,
// _CONFIGURED_SPEED_MTS, _LOCATOR, _BANK_LOCATOR), summarised under the same
// rules as the table's: absent when no device has a size.
std::optional<RamInfo> parse_udev_memory(std::string_view entry_text);

// Reads the table under `root`; when it cannot be read or holds nothing
// usable, the system's world-readable copies instead.
std::optional<Smbios> read_smbios(const std::filesystem::path& root = "/");

// One-line rendering for trace lines.
std::string describe(const Smbios& smbios);

}  // namespace hv
