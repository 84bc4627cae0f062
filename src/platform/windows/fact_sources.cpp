/*
 * Supplies the Windows wording for where facts come from.
 */
#include "platform/fact_sources.h"

namespace hv::platform {

const FactSourceNames& fact_source_names() {
  // Static storage keeps the returned reference valid after the call.
  static constexpr FactSourceNames kNames{
      .os = "Windows",
      .identity_word = "windows",
      .system = "Win32",
      .capture = "WMI",
      .smbios_table = "GetSystemFirmwareTable/DMI",
      .firmware_strings = "",
  };
  return kNames;
}

}  // namespace hv::platform
