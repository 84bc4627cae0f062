#pragma once
// Mounted volumes with their sizes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::platform {

struct Volume {
  std::string mount_point;
  std::string device;
  std::string fs_type;
  uint64_t total_bytes = 0;
  uint64_t available_bytes = 0;
};

struct MountEntry {
  std::string mount_point;
  std::string device;
  std::string fs_type;
};

// Parses a mount table (one mount per line, escapes such as \040 decoded).
std::vector<MountEntry> parse_mount_table(std::string_view text);

// Every mounted volume with its sizes. Volumes whose size cannot be read are
// listed with zero sizes.
std::vector<Volume> list_volumes(const std::filesystem::path& root);

// Total and available bytes of the volume holding `path`.
std::optional<Volume> volume_of(const std::filesystem::path& path);

// The volume that holds the operating system (the one mounted at the root).
std::optional<Volume> system_volume(const std::filesystem::path& root);

}  // namespace hv::platform
