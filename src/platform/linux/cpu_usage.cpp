#include "platform/cpu_usage.h"

#include <charconv>

#include "platform/text_file.h"

namespace hv::platform {

std::optional<CpuTimes> parse_cpu_times(std::string_view text) {
  // The aggregate line: "cpu  user nice system idle iowait irq softirq steal ...".
  for (std::string_view line : Lines(text)) {
    if (!line.starts_with("cpu ")) continue;
    line.remove_prefix(4);
    uint64_t fields[10] = {};
    size_t count = 0;
    while (count < 10) {
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      if (line.empty()) break;
      uint64_t v = 0;
      auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), v);
      if (ec != std::errc()) return std::nullopt;
      fields[count++] = v;
      line.remove_prefix(static_cast<size_t>(p - line.data()));
    }
    if (count < 4) return std::nullopt;
    CpuTimes t;
    // guest and guest_nice (fields 8, 9) are already counted in user and nice.
    for (size_t i = 0; i < std::min<size_t>(count, 8); ++i) t.total += fields[i];
    const uint64_t idle = fields[3] + (count > 4 ? fields[4] : 0);
    t.busy = t.total >= idle ? t.total - idle : 0;
    t.programs = fields[0] + fields[1] + fields[2];
    return t;
  }
  return std::nullopt;
}

std::optional<CpuTimes> read_cpu_times(const std::filesystem::path& root) {
  auto text = read_text_lines(under_root(root, "/proc/stat"));
  if (!text) return std::nullopt;
  return parse_cpu_times(*text);
}

std::optional<ProcessorSample> sample_processor(const std::filesystem::path& root) {
  auto system = read_cpu_times(root);
  if (!system) return std::nullopt;
  ProcessorSample s{*system, 0};
  // Without the process's own line (a fixture tree) every busy tick counts
  // as another program's.
  if (auto text = read_text_lines(under_root(root, "/proc/self/stat"))) s.own = parse_process_cpu_time(*text).value_or(0);
  return s;
}

}  // namespace hv::platform
