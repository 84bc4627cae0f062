#pragma once
// The firmware identification strings, as far as the platform exposes them
// to this process.

#include <filesystem>
#include <string>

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

}  // namespace hv::platform
