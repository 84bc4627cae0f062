/*
 * Turns the hardware inventory, a JSON document, into a WmiCapture. A PowerShell run enters at
 * capture_from_powershell, which reports a failed run or passes the output to capture_from_output;
 * that decodes it and has read_raw_capture build a RawCapture, which capture_from_raw then cleans
 * and sizes. The record readers return errors as text, and the first one ends the reading and
 * becomes the capture's error. A source that already holds the values can start at
 * capture_from_raw.
 */
#include "facts/hardware_capture.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "core/json_reader.h"
#include "core/text.h"
#include "core/utf8.h"

namespace hv {
namespace {

template <typename T>
using Read = std::expected<T, std::string>;

// Copies field i of `r` into `out` when present; false with the error set otherwise.
bool take_string(const RecordReader& r, size_t i, std::string& out, std::string& error) {
  auto v = r.string(i, Presence::Defaulted);
  if (!v) {
    error = v.error();
    return false;
  }
  // An absent field leaves `out` as it was, so the record's default member value stays.
  if (*v) out = std::move(**v);
  return true;
}

// `bits` has to match the width of T, as 64 does for Capacity and 32 for Speed, because the cast
// below would silently cut a wider value.
template <typename T>
bool take_unsigned(const RecordReader& r, size_t i, int bits, T& out, std::string& error) {
  auto v = r.unsigned_int(i, Presence::Defaulted, bits);
  if (!v) {
    error = v.error();
    return false;
  }
  if (*v) out = static_cast<T>(**v);
  return true;
}

Read<RawBaseboard> read_baseboard(const JsonNode& node) {
  // The numbers passed to the take functions are positions in this list, so a name moved or
  // inserted here means renumbering the calls below.
  auto r = RecordReader::open(node, "RawBaseboard", {"Manufacturer", "Product"});
  if (!r) return std::unexpected(r.error());
  RawBaseboard b;
  std::string error;
  if (!take_string(*r, 0, b.Manufacturer, error) || !take_string(*r, 1, b.Product, error)) {
    return std::unexpected(error);
  }
  return b;
}

Read<RawMemory> read_memory(const JsonNode& node) {
  auto r = RecordReader::open(node, "RawMemory",
                              {"Capacity", "Speed", "ConfiguredClockSpeed", "SMBIOSMemoryType", "DeviceLocator",
                               "BankLabel"});
  if (!r) return std::unexpected(r.error());
  RawMemory m;
  std::string error;
  // The chain stops at the first field that fails, so `error` holds that field's message and no
  // later one replaces it.
  if (!take_unsigned(*r, 0, 64, m.Capacity, error) || !take_unsigned(*r, 1, 32, m.Speed, error) ||
      !take_unsigned(*r, 2, 32, m.ConfiguredClockSpeed, error) ||
      !take_unsigned(*r, 3, 32, m.SMBIOSMemoryType, error) || !take_string(*r, 4, m.DeviceLocator, error) ||
      !take_string(*r, 5, m.BankLabel, error)) {
    return std::unexpected(error);
  }
  return m;
}

Read<RawDisk> read_disk(const JsonNode& node) {
  auto r = RecordReader::open(node, "RawDisk", {"Model", "Size"});
  if (!r) return std::unexpected(r.error());
  RawDisk d;
  std::string error;
  if (!take_string(*r, 0, d.Model, error) || !take_unsigned(*r, 1, 64, d.Size, error)) return std::unexpected(error);
  return d;
}

Read<RawCapture> read_capture(const JsonNode& node) {
  auto r = RecordReader::open(node, "RawCapture", {"baseboard", "memory", "disk"});
  if (!r) return std::unexpected(r.error());
  RawCapture c;
  // A null board or disk is the inventory saying "none"; a null module list
  // is malformed.
  auto board = r->node(0, Presence::Optional);
  // Two layers are tested in turn: the outer one tells whether reading the member failed, the
  // inner one whether it holds a value.
  if (!board) return std::unexpected(board.error());
  if (*board) {
    auto b = read_baseboard(**board);
    if (!b) return std::unexpected(b.error());
    c.baseboard = std::move(*b);
  }
  auto memory = r->node(1, Presence::Defaulted);
  if (!memory) return std::unexpected(memory.error());
  if (*memory) {
    auto items = read_list(**memory);
    if (!items) return std::unexpected(items.error());
    for (const JsonNode& item : **items) {
      auto m = read_memory(item);
      // One malformed module rejects the whole document; modules already read are not returned.
      if (!m) return std::unexpected(m.error());
      c.memory.push_back(std::move(*m));
    }
  }
  auto disk = r->node(2, Presence::Optional);
  if (!disk) return std::unexpected(disk.error());
  if (*disk) {
    auto d = read_disk(**disk);
    if (!d) return std::unexpected(d.error());
    c.disk = std::move(*d);
  }
  return c;
}

// One text or one module is enough. A disk size without a model does not count, so a capture can
// run without error and still be unavailable.
bool is_available(const WmiCapture& c) {
  return !c.board_manufacturer.empty() || !c.board_product.empty() || !c.disk_model.empty() || !c.memory.empty();
}

}  // namespace

std::expected<RawCapture, std::string> read_raw_capture(std::string_view json_text) {
  auto tree = parse_json(json_text);
  // The parser quotes what it last read, which may end inside a multi-byte
  // character; the message is shown and written into documents.
  if (!tree) return std::unexpected(decode_utf8_lossy(tree.error()));
  auto capture = read_capture(*tree);
  if (!capture) return std::unexpected(decode_utf8_lossy(capture.error()));
  return capture;
}

// Picks the smallest listed size that is not below the given one: 500107862016 bytes are about
// 500.1 GB and give 512. Past the list it rounds up to whole thousands, so 33500000000000 bytes
// give 34000. Zero bytes would give 64, which is why callers test for 0 first.
uint64_t nominal_disk_gb(uint64_t bytes) {
  const double g = static_cast<double>(bytes) / 1e9;
  for (uint64_t size : {64, 128, 256, 512, 1000, 2000, 4000, 8000, 16000, 32000}) {
    if (static_cast<double>(size) >= g) return size;
  }
  const double thousands = std::ceil(g / 1000.0);
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // 2^64 is exactly representable; anything at or above it saturates.
  const uint64_t whole = thousands >= 18446744073709551616.0 ? kMax : static_cast<uint64_t>(thousands);
  // Checked by division before multiplying, so the product cannot wrap around.
  return whole > kMax / 1000 ? kMax : whole * 1000;
}

WmiCapture capture_from_raw(const RawCapture& raw) {
  WmiCapture c;
  if (raw.baseboard) {
    c.board_manufacturer = std::string(trim(raw.baseboard->Manufacturer));
    c.board_product = std::string(trim(raw.baseboard->Product));
  }
  for (const RawMemory& m : raw.memory) {
    // Modules without a capacity are dropped here because the merge uses the length of this list
    // as the stick count when SMBIOS gives none.
    if (m.Capacity != 0) c.memory.push_back(m);
  }
  if (raw.disk) {
    c.disk_model = std::string(trim(raw.disk->Model));
    // Size 0 stays 0, meaning unknown, instead of becoming the smallest listed size.
    c.disk_gb = raw.disk->Size != 0 ? nominal_disk_gb(raw.disk->Size) : 0;
  }
  // Has to come last, since it judges the trimmed texts and the filtered modules.
  c.available = is_available(c);
  return c;
}

WmiCapture capture_from_output(std::string_view output) {
  // Kept in a local because trim returns a view into it, which must stay valid while the document
  // is read.
  const std::string text = decode_utf8_lossy(output);
  auto raw = read_raw_capture(trim(text));
  if (!raw) {
    WmiCapture failed;
    failed.error = raw.error();
    return failed;
  }
  return capture_from_raw(*raw);
}

std::vector<std::string> capture_arguments() {
  // The script has to be the last argument: PowerShell takes everything after -Command as the
  // command text.
  return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", std::string(kCaptureScript)};
}

std::string exit_status_text(uint32_t exit_code) {
  if (static_cast<int32_t>(exit_code) < 0) return fmt::format("exit code: 0x{:x}", exit_code);
  return fmt::format("exit code: {}", exit_code);
}

WmiCapture capture_from_powershell(const std::expected<platform::ChildResult, std::string>& run) {
  WmiCapture failed;
  if (!run) {
    failed.error = fmt::format("PowerShell unavailable: {}", run.error());
  } else if (run->timed_out) {
    failed.error = fmt::format("PowerShell WMI query did not finish within {} s", kCaptureTimeLimit.count());
  } else if (run->exit_code != 0) {
    failed.error = fmt::format("PowerShell WMI query exited with {}", exit_status_text(run->exit_code));
  } else {
    return capture_from_output(run->output);
  }
  return failed;
}

}  // namespace hv
