#pragma once
// Whole disks, their models and sizes, and the disk that holds the system.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hv::platform {

// Names of the whole disks backed by a hardware device (no loop, RAM or
// mapper devices), in name order.
std::vector<std::string> list_whole_disks(const std::filesystem::path& root);

// The disk's model as the device reports it, trimmed; empty when unknown.
std::string read_disk_model(const std::filesystem::path& root, const std::string& disk);

// The disk's size in bytes; 0 when unknown.
uint64_t read_disk_size_bytes(const std::filesystem::path& root, const std::string& disk);

// The whole disk holding the file system mounted at "/", found through its
// partition and through mapper or RAID layers; absent when none can be told
// (a network or overlay root, for example).
std::optional<std::string> system_disk(const std::filesystem::path& root);

}  // namespace hv::platform
