#include "facts/collect.h"

#include <cmath>
#include <fmt/format.h>

#include "core/text.h"
#include "platform/power.h"
#include "platform/system.h"
#include "platform/text_file.h"

namespace hv {
namespace {

std::string value_after_colon(std::string_view line) {
  size_t colon = line.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(trim(line.substr(colon + 1)));
}

std::string read_cpu_brand(const std::filesystem::path& root) {
  auto text = platform::read_text_file(platform::under_root(root, "/proc/cpuinfo"));
  std::string_view rest = text ? std::string_view(*text) : std::string_view();
  while (!rest.empty()) {
    std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    if (line.starts_with("model name")) {
      std::string brand = value_after_colon(line);
      if (!brand.empty()) return brand;
    }
  }
  return "Unknown CPU";
}

uint64_t read_ram_gb(const std::filesystem::path& root) {
  auto text = platform::read_text_file(platform::under_root(root, "/proc/meminfo"));
  if (!text) return 0;
  size_t at = text->find("MemTotal:");
  if (at == std::string::npos) return 0;
  const double kib = std::strtod(text->c_str() + at + 9, nullptr);
  if (!(kib > 0)) return 0;
  return static_cast<uint64_t>(std::round(kib * 1024.0 / double(1ull << 30)));
}

std::string os_release_value(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    std::string_view line = text.substr(0, text.find('\n'));
    text.remove_prefix(std::min(text.size(), line.size() + 1));
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      std::string_view v = trim(line.substr(key.size() + 1));
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
      return std::string(v);
    }
  }
  return {};
}

std::string read_os_version(const std::filesystem::path& root) {
  auto text = platform::read_text_file(platform::under_root(root, "/etc/os-release"));
  if (text) {
    std::string name = os_release_value(*text, "NAME");
    std::string version = os_release_value(*text, "VERSION_ID");
    std::string joined = std::string(trim(fmt::format("{} {}", name, version)));
    if (!joined.empty()) return joined;
  }
  return platform::read_first_line(platform::under_root(root, "/proc/sys/kernel/osrelease"));
}

}  // namespace

MachineFacts collect_machine_facts(const std::string& gpu_name, const std::filesystem::path& root) {
  MachineFacts f;
  f.total_cores = platform::processor_count();
  f.chip = read_cpu_brand(root);
  f.os = "Linux";
  f.os_version = read_os_version(root);
  f.ram_gb = read_ram_gb(root);
  f.power_source = platform::read_power_source(root);
  f.gpu_name = gpu_name;
  f.context_note = "degraded: SMBIOS unavailable; board and RAM type not reported";
  return f;
}

}  // namespace hv
