/*
 * Describes the host from procfs, sysfs and os-release text: processor brand, memory size and
 * system version. The parse functions work on text alone, while the read functions locate the
 * files below a root and hand their contents over. Memory size and system version each have a
 * preferred source and a fallback, tried in that order. Missing or malformed input ends as an
 * empty string or no value rather than an error.
 */
#include "platform/system_info.h"

#include <charconv>
#include <system_error>

#include "core/text.h"
#include "platform/text_file.h"

namespace hv::platform {
namespace {

// os-release values follow shell quoting: double quotes allow the escapes
// \" \\ \$ \` , single quotes none.
std::string unquote(std::string_view v) {
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') return std::string(v.substr(1, v.size() - 2));
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::string(v);
  v = v.substr(1, v.size() - 2);
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // Skips the backslash only before one of the four escapable characters, so a\"b becomes a"b
    // while \n keeps both characters. The bound check leaves a trailing backslash as it is.
    if (v[i] == '\\' && i + 1 < v.size() && std::string_view("\"\\$`").find(v[i + 1]) != std::string_view::npos) ++i;
    out.push_back(v[i]);
  }
  return out;
}

}  // namespace

std::string parse_processor_brand(std::string_view text) {
  for (std::string_view line : Lines(text)) {
    if (!line.starts_with("model name")) continue;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // The first processor block with a non-blank name decides; blank ones are passed over.
    if (std::string_view brand = trim(line.substr(colon + 1)); !brand.empty()) return std::string(brand);
  }
  return {};
}

std::string read_processor_brand(const std::filesystem::path& root) {
  auto text = read_text_lines(under_root(root, "/proc/cpuinfo"), kCpuinfoLimit);
  return text ? parse_processor_brand(*text) : std::string();
}

std::optional<uint64_t> parse_total_memory_bytes(std::string_view text) {
  for (std::string_view line : Lines(text)) {
    if (!line.starts_with("MemTotal:")) continue;
    // Nine is the length of "MemTotal:". With "MemTotal: 16384 kB", parsing stops after the
    // digits, the rest trims to "kB", and the result is 16384 * 1024 = 16777216.
    std::string_view v = trim(line.substr(9));
    uint64_t kib = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), kib);
    if (ec != std::errc()) return std::nullopt;
    std::string_view unit = trim(v.substr(static_cast<size_t>(p - v.data())));
    // The division tests for overflow before the multiplication below can wrap.
    if (unit != "kB" || kib > UINT64_MAX / 1024) return std::nullopt;
    return kib * 1024;
  }
  return std::nullopt;
}

std::optional<uint64_t> parse_memory_block_size(std::string_view text) {
  text = trim(text);
  // from_chars does not accept a 0x prefix even in base 16, so it is removed first. The digits are
  // hexadecimal without it too: "8000000" means 134217728 bytes, or 128 MiB.
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  uint64_t bytes = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), bytes, 16);
  if (ec != std::errc() || p != text.data() + text.size() || bytes == 0) return std::nullopt;
  return bytes;
}

std::optional<uint64_t> read_online_memory_bytes(const std::filesystem::path& root) {
  const auto dir = under_root(root, "/sys/devices/system/memory");
  const auto block_bytes = parse_memory_block_size(read_first_line(dir / "block_size_bytes"));
  if (!block_bytes) return std::nullopt;
  uint64_t online = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Accepts "memory12" but not a bare "memory" or names with other characters after the sixth,
    // since block_size_bytes and other entries share this directory.
    if (!name.starts_with("memory") || name.size() == 6 ||
        name.find_first_not_of("0123456789", 6) != std::string::npos) {
      continue;
    }
    // Older kernels have only the state file.
    const std::string flag = read_first_line(it->path() / "online");
    if (flag == "1" || (flag.empty() && read_first_line(it->path() / "state") == "online")) ++online;
  }
  if (online == 0) return std::nullopt;
  // Saturates instead of wrapping. 128 online blocks of 128 MiB give 16 GiB.
  return online > UINT64_MAX / *block_bytes ? UINT64_MAX : online * *block_bytes;
}

std::optional<uint64_t> read_total_memory_bytes(const std::filesystem::path& root) {
  // Online blocks come first because MemTotal leaves out memory the kernel reserved for itself and
  // so reads lower than what is installed.
  if (auto installed = read_online_memory_bytes(root)) return installed;
  auto text = read_text_lines(under_root(root, "/proc/meminfo"));
  return text ? parse_total_memory_bytes(*text) : std::nullopt;
}

std::string os_release_value(std::string_view text, std::string_view key) {
  for (std::string_view line : Lines(text)) {
    line = trim(line);
    // The length test makes the index valid, and requiring '=' right after the key keeps "VERSION"
    // from matching a "VERSION_ID=" line.
    if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != '=') continue;
    return unquote(trim(line.substr(key.size() + 1)));
  }
  return {};
}

std::string read_os_version(const std::filesystem::path& root) {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    auto text = read_text_lines(under_root(root, path), 64 * 1024);
    if (!text) continue;
    std::string name(trim(os_release_value(*text, "NAME")));
    std::string version(trim(os_release_value(*text, "VERSION_ID")));
    // With one part empty, plain concatenation gives the other without a stray space.
    std::string joined = name.empty() || version.empty() ? name + version : name + " " + version;
    if (!joined.empty()) return joined;
    // The first file that can be read settles it: if it holds neither value, the second is not
    // tried and the kernel release is used.
    break;
  }
  return read_first_line(under_root(root, "/proc/sys/kernel/osrelease"));
}

}  // namespace hv::platform
