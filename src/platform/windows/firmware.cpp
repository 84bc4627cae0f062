#include "platform/firmware.h"

#include "platform/windows/win32.h"

namespace hv::platform {

// Windows has no source of its own for these strings beside the SMBIOS table.
FirmwareStrings read_firmware_strings(const std::filesystem::path&) { return {}; }

// The raw SMBIOS data behind the firmware-table service's 8-byte header,
// header included: the SMBIOS reader skips it.
std::optional<std::vector<uint8_t>> read_smbios_table(const std::filesystem::path&) {
  constexpr DWORD kProvider = 0x52534D42;  // 'RSMB'
  constexpr UINT kLimit = 1 << 20;
  const UINT size = GetSystemFirmwareTable(kProvider, 0, nullptr, 0);
  if (size == 0 || size > kLimit) return std::nullopt;
  std::vector<uint8_t> table(size);
  const UINT returned = GetSystemFirmwareTable(kProvider, 0, table.data(), size);
  if (returned == 0) return std::nullopt;
  table.resize(std::min(size, returned));
  return table;
}

// udev is Linux's; Windows keeps no copy of the table's memory devices.
std::optional<std::string> read_udev_dmi_entry(const std::filesystem::path&) { return std::nullopt; }

}  // namespace hv::platform
