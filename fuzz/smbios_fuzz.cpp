// Any bytes as an SMBIOS table: the walk must stay inside the buffer, end,
// and give texts that are valid UTF-8.
#include <cstdint>
#include <cstdlib>

#include "core/diagnostics.h"
#include "facts/smbios.h"
#include "core/utf8.h"

namespace {

void check_text(const std::string& s) {
  if (!hv::is_valid_utf8(s)) std::abort();
}

}  // namespace

// The trace lines are formatted too (the switch is on) but go nowhere.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("HV_RAM_DEBUG", "", 1);
  static hv::ScopedDiagnosticSink quiet([](std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto result = hv::parse_smbios(std::span<const uint8_t>(data, size));
  if (!result) return 0;
  const hv::Firmware& f = result->firmware;
  for (const std::string* s : {&f.bios_vendor, &f.bios_version, &f.bios_date, &f.board_vendor, &f.board_name,
                               &f.system_vendor, &f.system_name}) {
    check_text(*s);
  }
  if (result->ram) {
    check_text(result->ram->kind);
    // At most 512 devices of at most 2^31 - 1 MB each.
    if (result->ram->modules == 0 || result->ram->modules > 512) std::abort();
    if (result->ram->channels > result->ram->modules) std::abort();
  }
  (void)hv::describe(*result);
  for (size_t cut = 0; cut < size && cut < 64; ++cut) {
    (void)hv::memory_channel_id(std::string_view(reinterpret_cast<const char*>(data) + cut, size - cut));
  }
  return 0;
}
