#include "facts/machine_id.h"

#include <fmt/format.h>

#include <cstdlib>

#include "core/hashes.h"
#include "core/text.h"
#include "core/utf8.h"
#include "platform/fact_sources.h"
#include "platform/machine_guid.h"
#include "platform/system.h"

namespace hv {
namespace {

std::optional<std::string> environment_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

}  // namespace

std::string identity_source_text(const IdentitySources& s) {
  if (s.machine_guid) {
    std::string_view guid = trim(*s.machine_guid);
    if (!guid.empty()) return std::string(guid);
  }
  return fmt::format("{}|{}|{}", s.computer_name.value_or(""), s.processor_count,
                     platform::fact_source_names().identity_word);
}

std::string machine_id_from(const IdentitySources& sources) {
  return sha256_hex("zembrik-holvane-machine:" + identity_source_text(sources)).substr(0, 32);
}

IdentitySources read_identity_sources(const std::filesystem::path& root) {
  IdentitySources s;
  s.machine_guid = platform::read_machine_guid(root);
  // A variable that is set, even to an empty text, ends the search.
  s.computer_name = environment_text("COMPUTERNAME");
  if (!s.computer_name) s.computer_name = environment_text("HOSTNAME");
  s.processor_count = platform::processor_count();
  return s;
}

std::string machine_id(const std::filesystem::path& root) { return machine_id_from(read_identity_sources(root)); }

}  // namespace hv
