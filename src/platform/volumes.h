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

// One line of the process's mount table (mountinfo), with the kernel's
// escapes of space, tab, newline and backslash (\040 ...) undone.
struct MountEntry {
  std::string device_number;  // "major:minor", as the block devices' "dev" files write it
  std::string mount_point;
  std::string fs_type;
  std::string device;  // the mount source: "/dev/nvme0n1p2", "tmpfs", ...
};

// Every well-formed line, in table order (a later mount at the same point is on top).
std::vector<MountEntry> parse_mount_table(std::string_view text);
std::vector<MountEntry> read_mount_table(const std::filesystem::path& root);

// Every mounted volume with its sizes. Volumes whose size cannot be read are
// listed with zero sizes.
std::vector<Volume> list_volumes(const std::filesystem::path& root);

// Total and available bytes of the volume holding `path`.
std::optional<Volume> volume_of(const std::filesystem::path& path);

// The volume that holds the operating system (the one mounted at the root).
std::optional<Volume> system_volume(const std::filesystem::path& root);

}  // namespace hv::platform
