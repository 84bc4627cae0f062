#pragma once
// A stable, one-way identifier of the machine: 32 lowercase hexadecimal digits.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hv {

struct IdentitySources {
  std::optional<std::string> machine_guid;  // untrimmed, as read
  std::optional<std::string> computer_name;  // the node name; absent when not valid UTF-8
  unsigned processor_count = 0;              // configured, not the affinity mask's
};

// The identity source text: the trimmed machine GUID, else
// "{computer name}|{processor count}|{platform word}" ("linux", "windows").
std::string identity_source_text(const IdentitySources& sources);

// First 16 bytes of SHA-256("zembrik-holvane-machine:" + source text), hex.
std::string machine_id_from(const IdentitySources& sources);

// Reads the machine-id files under `root`, the node name and the processor count.
IdentitySources read_identity_sources(const std::filesystem::path& root = "/");
std::string machine_id(const std::filesystem::path& root = "/");

}  // namespace hv
