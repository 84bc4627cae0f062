/*
 * Reads the machine's DMI data below the given root from three places: the decoded strings in
 * sysfs, the raw SMBIOS table and udev's record.
 */
#include "platform/firmware.h"

#include "platform/text_file.h"

namespace hv::platform {

FirmwareStrings read_firmware_strings(const std::filesystem::path& root) {
  const auto dir = under_root(root, "/sys/class/dmi/id");
  FirmwareStrings f;
  f.bios_vendor = read_first_line(dir / "bios_vendor");
  f.bios_version = read_first_line(dir / "bios_version");
  f.bios_date = read_first_line(dir / "bios_date");
  f.board_vendor = read_first_line(dir / "board_vendor");
  f.board_name = read_first_line(dir / "board_name");
  f.system_vendor = read_first_line(dir / "sys_vendor");
  f.system_name = read_first_line(dir / "product_name");
  return f;
}

std::optional<std::vector<uint8_t>> read_smbios_table(const std::filesystem::path& root) {
  // The table is binary, so it is not read as lines.
  auto bytes = read_text_file(under_root(root, "/sys/firmware/dmi/tables/DMI"));
  // The kernel normally lets only root read this table, so nullopt is an ordinary result for other
  // users.
  if (!bytes) return std::nullopt;
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

std::optional<std::string> read_udev_dmi_entry(const std::filesystem::path& root) {
  return read_text_lines(under_root(root, "/run/udev/data/+dmi:id"));
}

}  // namespace hv::platform
