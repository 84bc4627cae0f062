#pragma once
// Small SMBIOS structure tables built byte by byte for the tests.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace hv::testing {

using Bytes = std::vector<uint8_t>;

// One structure: a formatted area of `length` bytes (type, length, handle,
// then zeros) and its string set.
struct SmbiosStructure {
  Bytes formatted;
  std::vector<std::string> strings;

  SmbiosStructure(uint8_t type, uint8_t length) : formatted(length < 4 ? 4 : length, 0) {
    formatted[0] = type;
    formatted[1] = length;
    formatted[2] = 0x10;
  }
  SmbiosStructure& u8(size_t at, uint8_t v) {
    formatted.at(at) = v;
    return *this;
  }
  SmbiosStructure& u16(size_t at, uint16_t v) {
    u8(at, uint8_t(v));
    return u8(at + 1, uint8_t(v >> 8));
  }
  SmbiosStructure& u32(size_t at, uint32_t v) {
    u16(at, uint16_t(v));
    return u16(at + 2, uint16_t(v >> 16));
  }
  // Sets the index byte at `at` to a new string.
  SmbiosStructure& text(size_t at, const std::string& s) {
    strings.push_back(s);
    return u8(at, uint8_t(strings.size()));
  }
  Bytes bytes() const {
    Bytes out = formatted;
    for (const std::string& s : strings) {
      out.insert(out.end(), s.begin(), s.end());
      out.push_back(0);
    }
    out.push_back(0);
    if (strings.empty()) out.push_back(0);
    return out;
  }
};

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes bios(const std::string& vendor, const std::string& version, const std::string& date) {
  return SmbiosStructure(0, 0x18).text(0x04, vendor).text(0x05, version).text(0x08, date).bytes();
}
inline Bytes system_info(const std::string& vendor, const std::string& name) {
  return SmbiosStructure(1, 0x1B).text(0x04, vendor).text(0x05, name).bytes();
}
inline Bytes baseboard(const std::string& vendor, const std::string& name) {
  return SmbiosStructure(2, 0x0F).text(0x04, vendor).text(0x05, name).bytes();
}
inline Bytes processor(uint16_t max_mhz, uint16_t boot_mhz) {
  return SmbiosStructure(4, 0x30).text(0x04, "CPU0").u16(0x14, max_mhz).u16(0x16, boot_mhz).bytes();
}

struct Dimm {
  uint16_t size_word = 16384;
  uint32_t extended_mb = 0;
  uint16_t speed = 4800;
  uint16_t configured = 6000;
  uint8_t type = 0x22;
  std::string device_locator = "DIMM0";
  std::string bank_locator = "BANK 0";
  uint8_t length = 0x54;
};

inline Bytes memory_device(const Dimm& d) {
  SmbiosStructure s(17, d.length);
  s.u16(0x0C, d.size_word).text(0x10, d.device_locator).text(0x11, d.bank_locator).u8(0x12, d.type);
  if (d.length >= 23) s.u16(0x15, d.speed);
  if (d.length >= 32) s.u32(0x1C, d.extended_mb);
  if (d.length >= 34) s.u16(0x20, d.configured);
  return s.bytes();
}

inline Bytes end_of_table() { return SmbiosStructure(127, 4).bytes(); }

// The 8-byte header the Windows firmware-table service puts in front:
// calling method, major 3, minor 4, revision, table length.
inline Bytes with_windows_header(const Bytes& table) {
  const auto n = static_cast<uint32_t>(table.size());
  Bytes out = {0, 3, 4, 0, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  out.insert(out.end(), table.begin(), table.end());
  return out;
}

// A dump that starts with a 32-byte SMBIOS 3 entry point.
inline Bytes with_entry_point(const Bytes& table) {
  const Bytes anchor = {'_', 'S', 'M', '3', '_', 0, 0x18, 3, 4, 0, 1};
  Bytes out(32 + table.size(), 0);
  std::copy(anchor.begin(), anchor.end(), out.begin());
  std::copy(table.begin(), table.end(), out.begin() + 32);
  return out;
}

// A desktop: BIOS, system, board, processor and two DDR5 modules on two channels.
inline Bytes desktop_table() {
  return concat({bios("American Megatrends Inc.", "1.2", "01/02/2024"), system_info("ACME", "Tower 9"),
                 baseboard("ACME", "X570 PRO"), processor(5000, 3600),
                 memory_device({.device_locator = "ChannelA-DIMM0"}),
                 memory_device({.device_locator = "ChannelB-DIMM0"}), end_of_table()});
}

// The same facts as udev keeps them for everyone to read: its database entry
// for the DMI device, as systemd writes it for a laptop with two DDR4
// modules on two channels and two empty slots.
inline constexpr const char* kUdevTwoDdr4 =
    "I:8412345\n"
    "E:MEMORY_ARRAY_LOCATION=System Board Or Motherboard\n"
    "E:MEMORY_ARRAY_MAX_CAPACITY=68719476736\n"
    "E:MEMORY_ARRAY_NUM_DEVICES=4\n"
    "E:MEMORY_DEVICE_0_PRESENT=0\n"
    "E:MEMORY_DEVICE_0_LOCATOR=DIMM 0\n"
    "E:MEMORY_DEVICE_0_BANK_LOCATOR=P0 CHANNEL A\n"
    "E:MEMORY_DEVICE_1_SIZE=17179869184\n"
    "E:MEMORY_DEVICE_1_TYPE=DDR4\n"
    "E:MEMORY_DEVICE_1_SPEED_MTS=3200\n"
    "E:MEMORY_DEVICE_1_CONFIGURED_SPEED_MTS=2933\n"
    "E:MEMORY_DEVICE_1_LOCATOR=DIMM 1\n"
    "E:MEMORY_DEVICE_1_BANK_LOCATOR=P0 CHANNEL A\n"
    "E:MEMORY_DEVICE_2_PRESENT=0\n"
    "E:MEMORY_DEVICE_3_SIZE=17179869184\n"
    "E:MEMORY_DEVICE_3_TYPE=DDR4\n"
    "E:MEMORY_DEVICE_3_SPEED_MTS=3200\n"
    "E:MEMORY_DEVICE_3_CONFIGURED_SPEED_MTS=2933\n"
    "E:MEMORY_DEVICE_3_LOCATOR=DIMM 1\n"
    "E:MEMORY_DEVICE_3_BANK_LOCATOR=P0 CHANNEL B\n"
    "G:systemd\n";

}  // namespace hv::testing
