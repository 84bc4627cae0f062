/*
 * Conversions that share no state: each result depends on the arguments alone. Unusable input
 * gives nullopt, an empty string, "unknown" or a clamped number instead of an error, which leaves
 * the fallback to the caller; read_os_version, for one, asks the kernel when
 * windows_version_from_build gives nothing.
 */
#include "platform/windows/readers.h"

#include <charconv>
#include <limits>

#include "core/text.h"
#include "core/utf8.h"

namespace hv::platform::win32 {

std::optional<std::string> windows_version_from_build(std::string_view current_build) {
  std::string_view text = trim(current_build);
  // from_chars accepts no plus sign, so one is dropped here; "++5" still fails the digit check
  // below.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  uint32_t build = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), build);
  // Trailing characters, as in "22000a", and overflow, as in "4294967296", are both refused.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return std::string(build >= 22000 ? "11" : "10");
}

std::string power_source_from_ac_line(uint8_t ac_line_status) {
  switch (ac_line_status) {
    case 0: return "battery";
    case 1: return "ac";
    default: return "unknown";
  }
}

std::string storage_product_id(std::span<const uint8_t> returned) {
  // The fixed part of STORAGE_DEVICE_DESCRIPTOR; ProductIdOffset is the
  // little-endian 32-bit value at byte 16.
  constexpr size_t kFixedBytes = 40;
  constexpr size_t kProductIdOffsetAt = 16;
  if (returned.size() < kFixedBytes) return {};
  uint32_t offset = 0;
  // Bytes 28 00 00 00 (hex) give offset 40, just past the fixed part.
  for (size_t i = 0; i < 4; ++i) offset |= uint32_t{returned[kProductIdOffsetAt + i]} << (8 * i);
  if (offset == 0 || offset >= returned.size()) return {};
  const auto rest = returned.subspan(offset);
  // Bounded by the returned bytes, since the text may lack a terminating zero.
  size_t length = 0;
  while (length < rest.size() && rest[length] != 0) ++length;
  const std::string_view bytes(reinterpret_cast<const char*>(rest.data()), length);
  return std::string(trim(decode_utf8_lossy(bytes)));
}

std::optional<Volume> system_volume_of(std::span<const Volume> volumes) {
  for (const Volume& v : volumes) {
    if (v.mount_point.size() == 3 && (v.mount_point[0] == 'C' || v.mount_point[0] == 'c') &&
        v.mount_point.substr(1) == ":\\") {
      return v;
    }
  }
  if (volumes.empty()) return std::nullopt;
  const Volume* largest = &volumes.front();
  for (const Volume& v : volumes) {
    // With >= a later volume of equal size replaces the earlier one.
    if (v.total_bytes >= largest->total_bytes) largest = &v;
  }
  return *largest;
}

std::vector<uint32_t> current_clocks_mhz(std::span<const ProcessorPowerInformation> table) {
  std::vector<uint32_t> clocks;
  for (const ProcessorPowerInformation& p : table) {
    if (p.CurrentMhz != 0) clocks.push_back(p.CurrentMhz);
  }
  return clocks;
}

std::optional<int> shell_open_failure(intptr_t result) {
  if (result > 32) return std::nullopt;
  return static_cast<int>(result);
}

int64_t unix_ns_from_file_time(uint64_t ticks) {
  // 1970 is 11,644,473,600 s after 1601.
  constexpr __int128 kTicksTo1970 = 116444736000000000;
  // 128 bits hold the signed difference and its product by 100 without overflow. One tick past
  // 1970 gives 100; ticks of 0 fall below the 64-bit range and clamp to kMin.
  const __int128 ns = (static_cast<__int128>(ticks) - kTicksTo1970) * 100;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  return ns > kMax ? kMax : ns < kMin ? kMin : static_cast<int64_t>(ns);
}

std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& arguments) {
  // Backslashes are literal except before a quote: n of them before a quote
  // become 2n, and n before the closing quote become 2n as well.
  auto append_quoted = [](std::wstring& out, std::wstring_view arg) {
    out += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      if (c == L'"') {
        // The run is doubled and one more backslash escapes the quote: one backslash before a
        // quote becomes three.
        out.append(backslashes * 2 + 1, L'\\');
      } else {
        out.append(backslashes, L'\\');
      }
      backslashes = 0;
      out += c;
    }
    // Without doubling, an argument ending in a backslash, such as C:\dir\, would escape the
    // closing quote and swallow the next argument.
    out.append(backslashes * 2, L'\\');
    out += L'"';
  };
  // The program name is read up to its closing quote, without escapes.
  std::wstring out = L"\"" + std::wstring(program) + L"\"";
  // An empty argument becomes a pair of quotes, so it keeps its place.
  for (const std::wstring& arg : arguments) {
    out += L' ';
    append_quoted(out, arg);
  }
  return out;
}

}  // namespace hv::platform::win32
