#pragma once
// How this platform names itself and its fact sources in the machine facts,
// their context note and the SMBIOS trace lines.

#include <string_view>

namespace hv::platform {

struct FactSourceNames {
  std::string_view os;             // the facts' operating system
  std::string_view identity_word;  // ends the composite machine identity
  std::string_view system;         // the system's own facts, one word
  std::string_view capture;        // the hardware capture
  std::string_view smbios_table;   // where the SMBIOS table comes from
  // Where the firmware strings come from when the table cannot be read;
  // empty where there is no such source.
  std::string_view firmware_strings;
};

const FactSourceNames& fact_source_names();

}  // namespace hv::platform
