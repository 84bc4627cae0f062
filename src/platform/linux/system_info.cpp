#include "platform/system_info.h"

#include <charconv>

#include "core/text.h"
#include "platform/text_file.h"

namespace hv::platform {
namespace {

// Calls `on_line` for each line until it returns true.
template <typename F>
void for_each_line(std::string_view text, F&& on_line) {
  while (!text.empty()) {
    std::string_view line = text.substr(0, text.find('\n'));
    text.remove_prefix(std::min(text.size(), line.size() + 1));
    if (on_line(line)) return;
  }
}

// os-release values follow shell quoting: double quotes allow the escapes
// \" \\ \$ \` , single quotes none.
std::string unquote(std::string_view v) {
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') return std::string(v.substr(1, v.size() - 2));
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::string(v);
  v = v.substr(1, v.size() - 2);
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size() && std::string_view("\"\\$`").find(v[i + 1]) != std::string_view::npos) ++i;
    out.push_back(v[i]);
  }
  return out;
}

}  // namespace

std::string parse_processor_brand(std::string_view text) {
  std::string brand;
  for_each_line(text, [&](std::string_view line) {
    if (!line.starts_with("model name")) return false;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    brand = std::string(trim(line.substr(colon + 1)));
    return !brand.empty();
  });
  return brand;
}

std::string read_processor_brand(const std::filesystem::path& root) {
  auto text = read_text_file(under_root(root, "/proc/cpuinfo"), 4 << 20);
  return text ? parse_processor_brand(*text) : std::string();
}

std::optional<uint64_t> parse_total_memory_bytes(std::string_view text) {
  std::optional<uint64_t> bytes;
  for_each_line(text, [&](std::string_view line) {
    if (!line.starts_with("MemTotal:")) return false;
    std::string_view v = trim(line.substr(9));
    uint64_t kib = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), kib);
    if (ec != std::errc()) return true;
    std::string_view unit = trim(v.substr(static_cast<size_t>(p - v.data())));
    if (unit != "kB" || kib > UINT64_MAX / 1024) return true;
    bytes = kib * 1024;
    return true;
  });
  return bytes;
}

std::optional<uint64_t> read_total_memory_bytes(const std::filesystem::path& root) {
  auto text = read_text_file(under_root(root, "/proc/meminfo"));
  return text ? parse_total_memory_bytes(*text) : std::nullopt;
}

std::string os_release_value(std::string_view text, std::string_view key) {
  std::string value;
  for_each_line(text, [&](std::string_view line) {
    line = trim(line);
    if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != '=') return false;
    value = unquote(trim(line.substr(key.size() + 1)));
    return true;
  });
  return value;
}

std::string read_os_version(const std::filesystem::path& root) {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    auto text = read_text_file(under_root(root, path), 64 * 1024);
    if (!text) continue;
    std::string name(trim(os_release_value(*text, "NAME")));
    std::string version(trim(os_release_value(*text, "VERSION_ID")));
    std::string joined = name.empty() || version.empty() ? name + version : name + " " + version;
    if (!joined.empty()) return joined;
    break;
  }
  return read_first_line(under_root(root, "/proc/sys/kernel/osrelease"));
}

}  // namespace hv::platform
