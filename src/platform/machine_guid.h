#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace hv::platform {

// The identifier the system keeps for this installation, as read (not
// trimmed); none when it cannot be read or is blank.
std::optional<std::string> read_machine_guid(const std::filesystem::path& root);

}  // namespace hv::platform
