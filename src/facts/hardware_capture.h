#pragma once
// Board, memory-module and disk facts from the operating system's hardware
// inventory, a fallback behind the SMBIOS tables.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"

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

// Windows PowerShell, run hidden with the inventory script as its command.
// Its first line makes PowerShell write UTF-8: by default it writes redirected
// output in the console's OEM code page, which garbles every non-ASCII text
// of a localised system. When that line fails (no console to set), the
// output comes in the OEM code page and is read as such.
inline constexpr std::string_view kCaptureScript =
    "\n"
    "try { [Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false } catch {}\n"
    "$ErrorActionPreference = 'Stop'\n"
    "$baseboard = Get-CimInstance Win32_BaseBoard | Select-Object -First 1 Manufacturer,Product\n"
    "$memory = @(Get-CimInstance Win32_PhysicalMemory | Select-Object "
    "Capacity,Speed,ConfiguredClockSpeed,SMBIOSMemoryType,DeviceLocator,BankLabel)\n"
    "$disk = Get-CimInstance Win32_DiskDrive | Where-Object { $_.Index -eq 0 } | Select-Object -First 1 Model,Size\n"
    "[pscustomobject]@{baseboard=$baseboard;memory=$memory;disk=$disk} | ConvertTo-Json -Depth 4 -Compress\n";
std::vector<std::string> capture_arguments();

// A query that has not answered in this time is ended: the facts are
// gathered before the run starts, and a hung query would hold it forever.
inline constexpr std::chrono::seconds kCaptureTimeLimit{60};
// The inventory document is a few kilobytes.
inline constexpr size_t kCaptureOutputLimit = 1 << 20;

// "exit code: {}", in decimal, or in hexadecimal after 0x when the code read
// as a signed 32-bit number is negative (an NTSTATUS such as 0xc0000142).
std::string exit_status_text(uint32_t exit_code);

// The capture from the outcome of the PowerShell run.
WmiCapture capture_from_powershell(const std::expected<platform::ChildResult, std::string>& run);

// This machine's inventory, never failing: on Windows from PowerShell; on
// Linux from sysfs (the board's maker and product and the model and size of
// the disk that holds the system).
WmiCapture capture_wmi(const std::filesystem::path& root = "/");

}  // namespace hv
