/*
 * Fills a RawCapture from the firmware strings and the system disk and passes it to
 * capture_from_raw for trimming, sizing and the availability test; the memory list stays empty,
 * and the disk is absent when none is identified.
 */
#include "core/utf8.h"
#include "facts/hardware_capture.h"
#include "platform/block_devices.h"
#include "platform/firmware.h"

namespace hv {

// The facts sysfs holds, as the inventory document would carry them.
WmiCapture capture_wmi(const std::filesystem::path& root) {
  RawCapture raw;
  const platform::FirmwareStrings firmware = platform::read_firmware_strings(root);
  raw.baseboard = RawBaseboard{decode_utf8_lossy(firmware.board_vendor), decode_utf8_lossy(firmware.board_name)};
  if (auto disk = platform::system_disk(root)) {
    raw.disk = RawDisk{decode_utf8_lossy(platform::read_disk_model(root, *disk)),
                       platform::read_disk_size_bytes(root, *disk)};
  }
  return capture_from_raw(raw);
}

}  // namespace hv
