/*
 * Returns the first machine-id file that holds more than whitespace, with its text untrimmed; a
 * blank file counts as missing.
 */
#include "platform/machine_guid.h"

#include "core/text.h"
#include "platform/text_file.h"

namespace hv::platform {

std::optional<std::string> read_machine_guid(const std::filesystem::path& root) {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    auto text = read_text_file(under_root(root, path), 4096);
    if (text && !trim(*text).empty()) return text;
  }
  return std::nullopt;
}

}  // namespace hv::platform
