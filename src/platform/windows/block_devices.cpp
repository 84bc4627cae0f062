#include "platform/block_devices.h"

#include <windows.h>
#include <winioctl.h>

#include <fmt/format.h>

#include "core/utf8.h"
#include "platform/volumes.h"
#include "platform/windows/readers.h"
#include "platform/windows/win32.h"

namespace hv::platform {

// The first four physical drive numbers; a drive that is not there fails to
// open and gives no model.
std::vector<std::string> list_whole_disks(const std::filesystem::path&) {
  std::vector<std::string> disks;
  for (int n = 0; n < 4; ++n) disks.push_back(fmt::format("\\\\.\\PhysicalDrive{}", n));
  return disks;
}

// The product id from the device's storage descriptor. No access rights are
// asked for: the query needs none, so an ordinary user can make it.
std::string read_disk_model(const std::filesystem::path&, const std::string& disk) {
  win32::Handle device(CreateFileW(win32::widen(disk).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
  if (!device) return {};
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  std::vector<uint8_t> answer(1024, 0);
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(device.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, answer.data(),
                                  static_cast<DWORD>(answer.size()), &returned, nullptr);
  if (!ok) return {};
  return win32::storage_product_id(std::span(answer).first(std::min<size_t>(returned, answer.size())));
}

// Windows' machine facts give the size of the system volume (C:), where
// Linux gives the whole disk under "/": the "disk" named here is that volume.
std::optional<std::string> system_disk(const std::filesystem::path& root) {
  auto volume = system_volume(root);
  if (!volume) return std::nullopt;
  return volume->mount_point;
}

// A volume's total size, or a physical drive's length where the user may
// read the drive (administrators only); 0 otherwise.
uint64_t read_disk_size_bytes(const std::filesystem::path&, const std::string& disk) {
  if (!disk.starts_with("\\\\.\\")) {
    auto volume = volume_of(path_from_utf8(disk));
    return volume ? volume->total_bytes : 0;
  }
  win32::Handle device(CreateFileW(win32::widen(disk).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
  if (!device) return 0;
  GET_LENGTH_INFORMATION length{};
  DWORD returned = 0;
  if (!DeviceIoControl(device.get(), IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, &returned,
                       nullptr)) {
    return 0;
  }
  return length.Length.QuadPart > 0 ? static_cast<uint64_t>(length.Length.QuadPart) : 0;
}

}  // namespace hv::platform
