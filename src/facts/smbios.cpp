/*
 * Gathers firmware, board and memory facts from the raw SMBIOS table or, when that gives nothing,
 * from the copies the system keeps of them. read_smbios tries parse_smbios first, which runs walk
 * from one start offset after another until one yields facts; walk cuts the bytes into structures
 * and turns populated memory devices into MemoryDevice records. parse_udev_memory builds the same
 * records from text, so both paths end in summarize and share its totals and channel rules.
 * Nothing is kept between calls, and HV_RAM_DEBUG only adds trace lines.
 */
#include "facts/smbios.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <vector>

#include "core/diagnostics.h"
#include "core/text.h"
#include "core/utf8.h"
#include "platform/environment.h"
#include "platform/fact_sources.h"
#include "platform/firmware.h"
#include "platform/text_file.h"

namespace hv {
namespace {

// Caps the structures one walk visits, whatever the table holds; the trace lines stop earlier,
// after 24.
constexpr size_t kMaxStructures = 512;
constexpr size_t kTracedStructures = 24;

bool tracing() { return platform::environment_value(platform::env::kRamDebug).has_value(); }

constexpr uint64_t kBytesPerMegabyte = 1 << 20;

// Empty for a code not listed: summarize then looks to the next device for a kind, and
// memory_type_code passes the code over.
std::string_view memory_type_name(uint8_t code) {
  switch (code) {
    case 0x18: return "DDR3";
    case 0x1A: return "DDR4";
    case 0x1B: return "LPDDR";
    case 0x1C: return "LPDDR2";
    case 0x1D: return "LPDDR3";
    case 0x1E: return "LPDDR4";
    case 0x21: return "HBM2";
    case 0x22: return "DDR5";
    case 0x23: return "LPDDR5";
    default: return {};
  }
}

// The code whose name this is; 0 (no name) for any other text.
uint8_t memory_type_code(std::string_view name) {
  // The counter is wider than a byte because a uint8_t would wrap from 255 to 0 and never end the
  // loop.
  for (unsigned code = 1; code < 256; ++code) {
    const std::string_view known = memory_type_name(static_cast<uint8_t>(code));
    if (!known.empty() && known == name) return static_cast<uint8_t>(code);
  }
  return 0;
}

// One populated module, the common form of table and udev data. A speed of 0 means unknown, and
// `type` is the code that memory_type_name reads.
struct MemoryDevice {
  uint32_t size_mb = 0;
  uint32_t speed_mtps = 0;
  uint32_t configured_mtps = 0;
  uint8_t type = 0;
  std::string device_locator;
  std::string bank_locator;
};

// One structure: its formatted area (exactly `length` bytes, all inside the
// buffer) and its strings.
class Structure {
 public:
  // The formatted area is a view, so the table's bytes must outlive the Structure; the strings are
  // its own.
  Structure(std::span<const uint8_t> formatted, std::vector<std::string> strings)
      : formatted_(formatted), strings_(std::move(strings)) {}

  uint8_t type() const { return formatted_[0]; }
  size_t length() const { return formatted_.size(); }
  // Offsets are checked by the callers against the minimum lengths.
  uint8_t byte(size_t at) const { return formatted_[at]; }
  // Numbers are little-endian: the bytes 00 40 give 0x4000, which is 16384.
  uint16_t word(size_t at) const { return uint16_t(formatted_[at] | formatted_[at + 1] << 8); }
  uint32_t dword(size_t at) const {
    // Each byte is widened before its shift, since a plain byte promotes to int and a shift by 24
    // could reach the sign bit.
    return uint32_t(formatted_[at]) | uint32_t(formatted_[at + 1]) << 8 | uint32_t(formatted_[at + 2]) << 16 |
           uint32_t(formatted_[at + 3]) << 24;
  }
  // The string whose 1-based index is the byte at `at`; empty for index 0 or
  // an index past the strings found.
  std::string string(size_t at) const {
    const uint8_t index = byte(at);
    if (index == 0 || index > strings_.size()) return {};
    return strings_[index - 1];
  }

 private:
  std::span<const uint8_t> formatted_;
  std::vector<std::string> strings_;
};

std::string decoded_string(std::span<const uint8_t> bytes) {
  std::string text = decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return std::string(trim(text));
}

// Reads the string set starting at `s`; returns where the next structure starts.
size_t read_strings(std::span<const uint8_t> b, size_t s, std::vector<std::string>& out) {
  const size_t n = b.size();
  if (s >= n) return s;
  // A structure without strings ends in two zeros; where the second is absent, only the one found
  // is skipped.
  if (b[s] == 0) return s + 1 < n && b[s + 1] == 0 ? s + 2 : s + 1;
  // With "AB", 0, "C", 0, 0 starting at index 0, this stores "AB" and "C", finds the closing zero
  // at index 5 and returns 6.
  while (true) {
    const auto zero = std::find(b.begin() + static_cast<std::ptrdiff_t>(s), b.end(), uint8_t{0});
    const size_t z = static_cast<size_t>(zero - b.begin());
    out.push_back(decoded_string(b.subspan(s, z - s)));
    if (z == n) return n;  // no terminator: the set ends with the buffer
    s = z + 1;
    if (s >= n) return s;
    if (b[s] == 0) return s + 1;
  }
}

// Needs a formatted area of at least 21 bytes, which walk checks; the fields beyond that are read
// only after a length test of their own.
std::optional<MemoryDevice> memory_device(const Structure& st) {
  const size_t len = st.length();
  uint32_t size = st.word(0x0C);
  // 0xFFFF is an unknown size and is dropped like an empty slot. 0x7FFF says that the size is in
  // the wider field at 0x1C, where 0x00008000 means 32768 MB.
  if (size == 0xFFFF) {
    size = 0;
  } else if (size == 0x7FFF && len >= 32) {
    size = st.dword(0x1C) & 0x7FFF'FFFFu;
  }
  if (size == 0) return std::nullopt;  // not installed
  MemoryDevice d;
  d.size_mb = size;
  if (len >= 23 && st.word(0x15) != 0xFFFF) d.speed_mtps = st.word(0x15);
  // The rated speed stands in when the structure is too short to hold a configured one or gives it
  // as 0xFFFF.
  d.configured_mtps = d.speed_mtps;
  if (len >= 34 && st.word(0x20) != 0xFFFF) d.configured_mtps = st.word(0x20);
  d.type = st.byte(0x12);
  d.device_locator = st.string(0x10);
  d.bank_locator = st.string(0x11);
  return d;
}

// Counts the distinct channel ids, asking the bank locator only when the device locator names
// none. Ids A, A, B, B give 2; two modules that both say A give 0, because one id among several
// modules is not taken as proof of single channel.
uint32_t channel_count(const std::vector<MemoryDevice>& devices) {
  std::vector<char> ids;
  for (const MemoryDevice& d : devices) {
    auto id = memory_channel_id(d.device_locator);
    if (!id) id = memory_channel_id(d.bank_locator);
    if (id) ids.push_back(*id);
  }
  // unique removes only neighbouring duplicates, so the ids have to be sorted first.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (ids.size() >= 2) return static_cast<uint32_t>(ids.size());
  return devices.size() == 1 ? 1 : 0;
}

RamInfo summarize(const std::vector<MemoryDevice>& devices) {
  RamInfo ram;
  uint64_t total_mb = 0;
  for (const MemoryDevice& d : devices) {
    // The first device whose type has a name decides the kind for all, while the speeds are the
    // highest found.
    if (ram.kind.empty()) ram.kind = std::string(memory_type_name(d.type));
    ram.speed_mtps = std::max(ram.speed_mtps, d.speed_mtps);
    ram.configured_mtps = std::max(ram.configured_mtps, d.configured_mtps);
    total_mb += d.size_mb;
  }
  ram.modules = static_cast<uint32_t>(devices.size());
  // Megabytes are summed before rounding down to gigabytes, so two 512 MB modules count as 1 GB
  // and not as 0.
  ram.capacity_gb = total_mb >> 10;
  ram.channels = channel_count(devices);
  return ram;
}

// Reads structures one after another from the start of `b`. When a type other than memory occurs
// more than once, the values of the last one stay.
std::optional<Smbios> walk(std::span<const uint8_t> b, bool trace) {
  const size_t n = b.size();
  if (n < 4) return std::nullopt;
  Firmware fw;
  // Set once a firmware, system, board or processor structure is long enough to read, even if its
  // texts turn out empty.
  bool identity = false;
  std::vector<MemoryDevice> devices;
  size_t p = 0;
  for (size_t count = 0; count < kMaxStructures; ++count) {
    const uint8_t type = b[p];
    const uint8_t length = b[p + 1];
    // Type 127 marks the end of the table. A length below the 4-byte header or past the buffer
    // means these are not structures, and stopping here keeps the subspan and the offsets below in
    // range.
    if (type == 127 || length < 4 || p + length > n) break;
    if (trace && count < kTracedStructures) {
      diagnostic(fmt::format("[smbios]   struct at {}: type {} len {}", p, type, length));
    }
    std::vector<std::string> strings;
    const size_t next = read_strings(b, p + length, strings);
    const Structure st(b.subspan(p, length), std::move(strings));

    // Each minimum length covers the last byte read in its branch: type 0 reads offset 0x08 and
    // needs 9 bytes, type 4 reads a word at 0x16 and needs 24.
    if (type == 0 && length >= 9) {
      fw.bios_vendor = st.string(0x04);
      fw.bios_version = st.string(0x05);
      fw.bios_date = st.string(0x08);
      identity = true;
    } else if (type == 1 && length >= 6) {
      fw.system_vendor = st.string(0x04);
      fw.system_name = st.string(0x05);
      identity = true;
    } else if (type == 2 && length >= 6) {
      fw.board_vendor = st.string(0x04);
      fw.board_name = st.string(0x05);
      identity = true;
    } else if (type == 4 && length >= 24) {
      fw.cpu_max_mhz = st.word(0x14);
      fw.cpu_boot_mhz = st.word(0x16);
      identity = true;
    } else if (type == 17 && length >= 21) {
      if (auto d = memory_device(st)) devices.push_back(std::move(*d));
    }

    // Checked after the structure has been used, so a last one with cut-off strings still counts.
    // `next > n` must come before the subtraction, which would otherwise wrap; fewer than 4 bytes
    // cannot hold another header.
    if (next <= p || next > n || n - next < 4) break;
    p = next;
  }
  if (devices.empty() && !identity) return std::nullopt;
  Smbios result;
  result.firmware = std::move(fw);
  if (!devices.empty()) result.ram = summarize(devices);
  return result;
}

bool starts_with(std::span<const uint8_t> b, std::string_view anchor) {
  return b.size() >= anchor.size() && std::equal(anchor.begin(), anchor.end(), b.begin(),
                                                  [](char a, uint8_t c) { return uint8_t(a) == c; });
}

// Keeps a trace line on one line whatever the firmware strings hold.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      out += fmt::format("\\x{:02x}", u);
    } else {
      // Bytes from 0x80 up pass unchanged, which keeps UTF-8 characters whole.
      out += c;
    }
  }
  return out + "\"";
}

// The whole text must be digits: "5600" gives 5600, while an empty text, "5600 MT/s", a sign or a
// value beyond 64 bits gives nothing.
std::optional<uint64_t> decimal(std::string_view text) {
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return v;
}

// Text that is no number, or one too large for 32 bits, becomes 0, meaning unknown, and is never
// cut to its low bits.
uint32_t speed_mtps(std::string_view text) {
  const uint64_t v = decimal(text).value_or(0);
  return v > UINT32_MAX ? 0 : static_cast<uint32_t>(v);
}

// Leaves both clocks at 0 and `ram` absent; read_smbios adds the memory afterwards.
Smbios from_firmware_strings(const platform::FirmwareStrings& s) {
  Smbios result;
  result.source = SmbiosSource::SystemCopies;
  Firmware& fw = result.firmware;
  auto clean = [](const std::string& text) { return std::string(trim(decode_utf8_lossy(text))); };
  fw.bios_vendor = clean(s.bios_vendor);
  fw.bios_version = clean(s.bios_version);
  fw.bios_date = clean(s.bios_date);
  fw.board_vendor = clean(s.board_vendor);
  fw.board_name = clean(s.board_name);
  fw.system_vendor = clean(s.system_vendor);
  fw.system_name = clean(s.system_name);
  return result;
}

}  // namespace

// The clocks are left out, so a Firmware holding nothing but clocks counts as having no text.
bool has_any_text(const Firmware& f) {
  return !(f.bios_vendor.empty() && f.bios_version.empty() && f.bios_date.empty() && f.board_vendor.empty() &&
           f.board_name.empty() && f.system_vendor.empty() && f.system_name.empty());
}

std::optional<char> memory_channel_id(std::string_view locator) {
  const std::string text = [&] {
    std::string up(locator);
    for (char& c : up) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return up;
  }();
  // Gives the character after the first occurrence of `word`, past any spaces, dashes and
  // underscores: "CHANNEL" in "P0 CHANNEL B" gives 'B'.
  auto after = [&](std::string_view word) -> std::optional<char> {
    size_t at = text.find(word);
    if (at == std::string::npos) return std::nullopt;
    at += word.size();
    while (at < text.size() && (text[at] == ' ' || text[at] == '-' || text[at] == '_')) ++at;
    if (at >= text.size()) return std::nullopt;
    return text[at];
  };
  auto is_letter = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  // CHANNEL is tried first because a locator may hold both words. A digit counts only here, since
  // after DIMM it is a slot number.
  if (auto c = after("CHANNEL"); c && (is_letter(*c) || is_digit(*c))) return c;
  if (auto c = after("DIMM"); c && is_letter(*c)) return c;
  return std::nullopt;
}

std::optional<Smbios> parse_smbios(std::span<const uint8_t> table) {
  const bool trace = tracing();
  const bool entry_point = starts_with(table, "_SM3_") || starts_with(table, "_SM_");
  static constexpr std::array<size_t, 3> kWithEntryPoint = {32, 0, 8};
  static constexpr std::array<size_t, 2> kPlain = {0, 8};
  const std::span<const size_t> offsets = entry_point ? std::span<const size_t>(kWithEntryPoint)
                                                      : std::span<const size_t>(kPlain);
  // The first offset that yields facts wins, so the order matters. For a plain buffer whose first
  // bytes are 0 and 3, offset 0 reads a length of 3, below the minimum, and the walk moves on to
  // offset 8.
  for (size_t offset : offsets) {
    if (offset >= table.size()) continue;
    if (auto result = walk(table.subspan(offset), trace)) return result;
  }
  return std::nullopt;
}

std::optional<RamInfo> parse_udev_memory(std::string_view entry_text) {
  struct Slot {
    uint64_t bytes = 0;
    std::string type, speed, configured, locator, bank_locator;
  };
  // Numeric keys put slot 10 after slot 2, and the order decides which module names the kind.
  std::map<uint64_t, Slot> slots;  // in slot order, as the table lists them
  for (std::string_view line : platform::Lines(entry_text)) {
    if (!line.starts_with("E:")) continue;
    line = trim(line.substr(2));
    constexpr std::string_view kPrefix = "MEMORY_DEVICE_";
    const size_t equals = line.find('=');
    if (!line.starts_with(kPrefix) || equals == std::string_view::npos) continue;
    // The prefix holds no '=', so `equals` lies at or beyond its end and the subtraction cannot
    // wrap.
    const std::string_view key = line.substr(kPrefix.size(), equals - kPrefix.size());
    const std::string_view value = line.substr(equals + 1);
    // Only the first underscore splits the key, because field names contain underscores too:
    // "0_CONFIGURED_SPEED_MTS" is slot 0, field "CONFIGURED_SPEED_MTS".
    const size_t underscore = key.find('_');
    if (underscore == std::string_view::npos) continue;
    const auto n = decimal(key.substr(0, underscore));
    if (!n) continue;
    const std::string_view field = key.substr(underscore + 1);
    // Creates the slot on its first property, in whatever order they come; slots that never get a
    // size are dropped below.
    Slot& slot = slots[*n];
    if (field == "SIZE") {
      slot.bytes = decimal(value).value_or(0);
    } else if (field == "TYPE") {
      slot.type = std::string(trim(value));
    } else if (field == "SPEED_MTS") {
      slot.speed = std::string(value);
    } else if (field == "CONFIGURED_SPEED_MTS") {
      slot.configured = std::string(value);
    } else if (field == "LOCATOR") {
      slot.locator = std::string(trim(decode_utf8_lossy(value)));
    } else if (field == "BANK_LOCATOR") {
      slot.bank_locator = std::string(trim(decode_utf8_lossy(value)));
    }
  }
  std::vector<MemoryDevice> devices;
  for (const auto& [n, slot] : slots) {
    // 17179869184 bytes become 16384 MB; anything under one megabyte rounds down to 0 and is
    // skipped.
    const uint64_t mb = slot.bytes / kBytesPerMegabyte;
    if (mb == 0 || mb > UINT32_MAX) continue;  // an empty slot, or a size no module has
    MemoryDevice d;
    d.size_mb = static_cast<uint32_t>(mb);
    d.speed_mtps = speed_mtps(slot.speed);
    // Only a missing configured speed falls back to the rated one; a value that cannot be read
    // gives 0.
    d.configured_mtps = slot.configured.empty() ? d.speed_mtps : speed_mtps(slot.configured);
    // The name is turned into a code so that summarize can treat both sources alike; a name
    // without a code ends as an empty kind.
    d.type = memory_type_code(slot.type);
    d.device_locator = slot.locator;
    d.bank_locator = slot.bank_locator;
    devices.push_back(std::move(d));
  }
  if (devices.empty()) return std::nullopt;
  return summarize(devices);
}

// A table that was read but held nothing usable falls through to the copies, just like one that
// could not be read.
std::optional<Smbios> read_smbios(const std::filesystem::path& root) {
  const bool trace = tracing();
  auto table = platform::read_smbios_table(root);
  if (!table || table->empty()) {
    if (trace) diagnostic(fmt::format("[smbios] {} read returned nothing", platform::fact_source_names().smbios_table));
  } else {
    if (trace) diagnostic(fmt::format("[smbios] {} bytes", table->size()));
    auto parsed = parse_smbios(*table);
    if (trace) diagnostic(parsed ? "[smbios] parsed " + describe(*parsed) : "[smbios] no usable structures");
    if (parsed) return parsed;
  }
  // Where the system keeps no copies of the table's facts, the table is all there is.
  if (platform::fact_source_names().firmware_strings.empty()) return std::nullopt;
  Smbios copies = from_firmware_strings(platform::read_firmware_strings(root));
  if (auto entry = platform::read_udev_dmi_entry(root)) copies.ram = parse_udev_memory(*entry);
  // Either half is enough: firmware texts without memory, or memory without texts.
  if (!has_any_text(copies.firmware) && !copies.ram) {
    if (trace) diagnostic("[smbios] no firmware strings under /sys/class/dmi/id and no memory devices from udev either");
    return std::nullopt;
  }
  if (trace) diagnostic("[smbios] copies from /sys/class/dmi/id and /run/udev/data/+dmi:id: " + describe(copies));
  return copies;
}

std::string describe(const Smbios& s) {
  const Firmware& f = s.firmware;
  // Doubled braces print as single ones; the outer brace stays open until the memory part has been
  // added.
  std::string text = fmt::format(
      "Smbios {{ firmware: Firmware {{ bios_vendor: {}, bios_version: {}, bios_date: {}, board_vendor: {}, "
      "board_name: {}, system_vendor: {}, system_name: {}, cpu_max_mhz: {}, cpu_boot_mhz: {} }}, ram: ",
      debug_quoted(f.bios_vendor), debug_quoted(f.bios_version), debug_quoted(f.bios_date), debug_quoted(f.board_vendor),
      debug_quoted(f.board_name), debug_quoted(f.system_vendor), debug_quoted(f.system_name), f.cpu_max_mhz, f.cpu_boot_mhz);
  if (s.ram) {
    const RamInfo& r = *s.ram;
    text += fmt::format(
        "Some(RamInfo {{ kind: {}, speed_mtps: {}, configured_mtps: {}, modules: {}, channels: {}, capacity_gb: {} "
        "}})",
        debug_quoted(r.kind), r.speed_mtps, r.configured_mtps, r.modules, r.channels, r.capacity_gb);
  } else {
    text += "None";
  }
  return text + " }";
}

}  // namespace hv
