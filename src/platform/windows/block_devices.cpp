#include "platform/block_devices.h"

#include <windows.h>
#include <winioctl.h>

#include <fmt/format.h>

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

}  // namespace hv::platform
