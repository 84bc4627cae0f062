/*
 * Hands out the Linux source names from one static constant, so the returned reference stays valid
 * after the call.
 */
#include "platform/fact_sources.h"

namespace hv::platform {

const FactSourceNames& fact_source_names() {
  static constexpr FactSourceNames kNames{
      .os = "Linux",
      .identity_word = "linux",
      .system = "procfs",
      .capture = "sysfs",
      .smbios_table = "/sys/firmware/dmi/tables/DMI",
      .firmware_strings = "/sys/class/dmi/id",
  };
  return kNames;
}

}  // namespace hv::platform
