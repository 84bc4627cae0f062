#include "platform/volumes.h"

#include <algorithm>

#include "platform/windows/readers.h"
#include "platform/windows/win32.h"

namespace hv::platform {
namespace {

std::optional<Volume> sizes_of(const std::wstring& mount_point) {
  ULARGE_INTEGER available{}, total{};
  if (!GetDiskFreeSpaceExW(mount_point.c_str(), &available, &total, nullptr)) return std::nullopt;
  Volume v;
  v.mount_point = win32::narrow(mount_point);
  v.total_bytes = total.QuadPart;
  v.available_bytes = available.QuadPart;
  return v;
}

}  // namespace

// The fixed drives with a letter ("C:\", "D:\", ...).
std::vector<Volume> list_volumes(const std::filesystem::path&) {
  std::vector<Volume> volumes;
  const DWORD drives = GetLogicalDrives();
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    if (!(drives & (1u << (letter - L'A')))) continue;
    const std::wstring root{letter, L':', L'\\'};
    if (GetDriveTypeW(root.c_str()) != DRIVE_FIXED) continue;
    Volume v = sizes_of(root).value_or(Volume{win32::narrow(root)});
    volumes.push_back(std::move(v));
  }
  return volumes;
}

// The space available to this user on the volume holding the folder.
std::optional<Volume> volume_of(const std::filesystem::path& path) {
  // The mount point is a prefix of the path with a backslash at most added:
  // a buffer of the path's length and two more always holds it, long paths
  // included.
  std::wstring mount(std::max<size_t>(path.native().size(), MAX_PATH) + 2, L'\0');
  if (!GetVolumePathNameW(path.c_str(), mount.data(), static_cast<DWORD>(mount.size()))) return std::nullopt;
  mount.resize(wcslen(mount.c_str()));
  return sizes_of(mount);
}

std::optional<Volume> system_volume(const std::filesystem::path& root) {
  const std::vector<Volume> volumes = list_volumes(root);
  return win32::system_volume_of(volumes);
}

}  // namespace hv::platform
