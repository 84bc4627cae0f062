#include "platform/block_devices.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <system_error>

#include "core/text.h"
#include "platform/text_file.h"
#include "platform/volumes.h"

namespace hv::platform {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxLayers = 8;  // mapper on RAID on partition is three

std::vector<std::string> sorted_entries(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Every block device by name and by "major:minor", mapped to its whole disk.
struct BlockIndex {
  std::map<std::string, std::string> by_name;
  std::map<std::string, std::string> by_number;
};

BlockIndex index_block_devices(const fs::path& root) {
  BlockIndex index;
  const fs::path block = under_root(root, "/sys/block");
  for (const std::string& disk : sorted_entries(block)) {
    auto add = [&](const std::string& name, const fs::path& dir) {
      index.by_name.emplace(name, disk);
      if (std::string number = read_first_line(dir / "dev"); !number.empty()) index.by_number.emplace(number, disk);
    };
    add(disk, block / disk);
    for (const std::string& part : sorted_entries(block / disk)) {
      if (part.starts_with(disk) && entry_exists(block / disk / part / "partition")) add(part, block / disk / part);
    }
  }
  return index;
}

// The last mount at "/" is the one on top.
std::optional<MountEntry> root_mount(const fs::path& root) {
  std::optional<MountEntry> found;
  for (MountEntry& m : read_mount_table(root)) {
    if (m.mount_point == "/") found = std::move(m);
  }
  return found;
}

}  // namespace

std::vector<std::string> list_whole_disks(const fs::path& root) {
  const fs::path block = under_root(root, "/sys/block");
  std::vector<std::string> disks;
  for (const std::string& name : sorted_entries(block)) {
    // Virtual devices have no backing device; optical drives are not disks.
    if (entry_exists(block / name / "device") && !name.starts_with("sr")) disks.push_back(name);
  }
  return disks;
}

std::string read_disk_model(const fs::path& root, const std::string& disk) {
  if (disk.empty() || disk.find('/') != std::string::npos || disk == "." || disk == "..") return {};
  return read_first_line(under_root(root, "/sys/block") / disk / "device" / "model");
}

uint64_t read_disk_size_bytes(const fs::path& root, const std::string& disk) {
  if (disk.empty() || disk.find('/') != std::string::npos || disk == "." || disk == "..") return 0;
  const std::string text = read_first_line(under_root(root, "/sys/block") / disk / "size");
  uint64_t sectors = 0;  // always 512-byte units, whatever the device's sector size
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), sectors);
  if (ec != std::errc() || p != text.data() + text.size()) return 0;
  return sectors > UINT64_MAX / 512 ? UINT64_MAX : sectors * 512;
}

std::optional<std::string> system_disk(const fs::path& root) {
  auto mount = root_mount(root);
  if (!mount) return std::nullopt;
  const BlockIndex index = index_block_devices(root);
  std::optional<std::string> disk;
  if (auto it = index.by_number.find(mount->device_number); it != index.by_number.end()) {
    disk = it->second;
  } else if (mount->device.starts_with("/dev/")) {
    // File systems such as btrfs report an anonymous device number; the
    // source names the device instead (mapper names are links to dm-N).
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(under_root(root, mount->device), ec);
    std::string name = (ec ? fs::path(mount->device) : resolved).filename().string();
    if (auto it = index.by_name.find(name); it != index.by_name.end()) disk = it->second;
  }
  // A mapper or RAID device sits on other block devices: follow the first.
  for (size_t layer = 0; disk && layer < kMaxLayers; ++layer) {
    auto below = sorted_entries(under_root(root, "/sys/block") / *disk / "slaves");
    if (below.empty()) break;
    auto it = index.by_name.find(below.front());
    if (it == index.by_name.end()) break;
    disk = it->second;
  }
  return disk;
}

}  // namespace hv::platform
