#pragma once
// The firmware identification strings, as far as the platform exposes them
// to this process.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hv::platform {

struct FirmwareStrings {
  std::string bios_vendor;
  std::string bios_version;
  std::string bios_date;
  std::string board_vendor;
  std::string board_name;
  std::string system_vendor;
  std::string system_name;
};

// Empty strings for whatever cannot be read.
FirmwareStrings read_firmware_strings(const std::filesystem::path& root);

// The raw SMBIOS structure table; absent when it cannot be read (it is
// readable by the administrator only). At most 1 MiB is read.
std::optional<std::vector<uint8_t>> read_smbios_table(const std::filesystem::path& root);

// udev's database entry for the firmware's DMI device (lines "E:KEY=value"),
// readable by everyone: among its properties are the memory devices that udev
// read from the structure table at boot. Absent when udev keeps none.
std::optional<std::string> read_udev_dmi_entry(const std::filesystem::path& root);

}  // namespace hv::platform
