/*
 * Derives the machine identifier by reading the identity sources, reducing them to one text and
 * hashing that text behind a fixed prefix.
 */
#include "facts/machine_id.h"

#include <fmt/format.h>

#include "core/hashes.h"
#include "core/text.h"
#include "core/utf8.h"
#include "platform/fact_sources.h"
#include "platform/machine_guid.h"
#include "platform/system.h"

namespace hv {

std::string identity_source_text(const IdentitySources& s) {
  if (s.machine_guid) {
    std::string_view guid = trim(*s.machine_guid);
    // A GUID of nothing but white space counts as missing and falls through to the name and
    // processor count.
    if (!guid.empty()) return std::string(guid);
  }
  return fmt::format("{}|{}|{}", s.computer_name.value_or(""), s.processor_count,
                     platform::fact_source_names().identity_word);
}

std::string machine_id_from(const IdentitySources& sources) {
  // Changing the prefix or the source text changes the identifier of every machine. The 32 digits
  // kept are half of the digest.
  return sha256_hex("zembrik-holvane-machine:" + identity_source_text(sources)).substr(0, 32);
}

IdentitySources read_identity_sources(const std::filesystem::path& root) {
  IdentitySources s;
  s.machine_guid = platform::read_machine_guid(root);
  // Fixed facts of the machine: neither the shell's variables nor an
  // affinity mask (taskset) may change the identifier.
  if (std::string name = platform::node_name(); is_valid_utf8(name)) s.computer_name = std::move(name);
  s.processor_count = platform::configured_processor_count();
  return s;
}

std::string machine_id(const std::filesystem::path& root) { return machine_id_from(read_identity_sources(root)); }

}  // namespace hv
