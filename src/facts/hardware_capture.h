#pragma once
// Board, memory-module and disk facts from the operating system's hardware
// inventory, a fallback behind the SMBIOS tables.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// The inventory document, as the Windows capture prints it: an object with
// optional members `baseboard`, `memory` and `disk`, or an array of them.
struct RawBaseboard {
  std::string Manufacturer;
  std::string Product;
};

struct RawMemory {
  uint64_t Capacity = 0;  // bytes
  uint32_t Speed = 0;     // MT/s
  uint32_t ConfiguredClockSpeed = 0;
  uint32_t SMBIOSMemoryType = 0;
  std::string DeviceLocator;
  std::string BankLabel;
};

struct RawDisk {
  std::string Model;
  uint64_t Size = 0;  // bytes
};

struct RawCapture {
  std::optional<RawBaseboard> baseboard;
  std::vector<RawMemory> memory;
  std::optional<RawDisk> disk;
};

// Exactly one document; the error names the problem, the record
// ("struct RawMemory") and the line and column.
std::expected<RawCapture, std::string> read_raw_capture(std::string_view json_text);

struct WmiCapture {
  std::string board_manufacturer;
  std::string board_product;
  std::vector<RawMemory> memory;  // modules with a capacity, in document order
  std::string disk_model;
  uint64_t disk_gb = 0;
  std::string error;  // why the capture failed; empty when it ran
  bool available = false;
};

// The marketed size in decimal GB: 64, 128, 256, 512, 1000, 2000, ... 32000,
// then whole thousands.
uint64_t nominal_disk_gb(uint64_t bytes);

// Trims the texts, drops empty modules, sizes the disk, sets `available`.
WmiCapture capture_from_raw(const RawCapture& raw);

// The capture from the inventory tool's standard output (any bytes): decoded,
// trimmed and read, or failed with the reader's message.
WmiCapture capture_from_output(std::string_view output);

// This machine's inventory from sysfs: the board's maker and product and the
// model and size of the disk that holds the system. Never fails.
WmiCapture capture_wmi(const std::filesystem::path& root = "/");

}  // namespace hv
