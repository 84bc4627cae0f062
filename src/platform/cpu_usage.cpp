#include "platform/cpu_usage.h"

#include <algorithm>
#include <charconv>

namespace hv::platform {

double usage_percent(const CpuTimes& before, const CpuTimes& after) {
  if (after.total <= before.total) return 0.0;
  const double total = static_cast<double>(after.total - before.total);
  const double busy = after.busy >= before.busy ? static_cast<double>(after.busy - before.busy) : 0.0;
  return busy / total * 100.0;
}

CpuTimes cpu_times_from_system_times(uint64_t idle, uint64_t kernel, uint64_t user) {
  CpuTimes t;
  t.total = kernel + user;
  t.busy = t.total >= idle ? t.total - idle : 0;
  // The system does not split out its interrupt time here.
  t.programs = t.busy;
  return t;
}

std::optional<uint64_t> parse_process_cpu_time(std::string_view text) {
  // "pid (comm) state ppid ...": the name may hold blanks and parentheses,
  // so the fields are counted from the last closing parenthesis. utime and
  // stime are fields 14 and 15, the 12th and 13th after the name.
  const size_t name_end = text.rfind(')');
  if (name_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(name_end + 1);
  uint64_t sum = 0;
  for (int field = 3; field <= 15; ++field) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const size_t end = std::min(rest.find_first_of(" \n"), rest.size());
    const std::string_view value = rest.substr(0, end);
    if (value.empty()) return std::nullopt;
    if (field >= 14) {
      uint64_t v = 0;
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      if (ec != std::errc() || p != value.data() + value.size()) return std::nullopt;
      sum += v;
    }
    rest.remove_prefix(end);
  }
  return sum;
}

double others_percent(const ProcessorSample& before, const ProcessorSample& after) {
  if (after.system.total <= before.system.total) return 0.0;
  const auto delta = [](uint64_t a, uint64_t b) { return b >= a ? static_cast<double>(b - a) : 0.0; };
  const double total = delta(before.system.total, after.system.total);
  const double others = delta(before.system.programs, after.system.programs) - delta(before.own, after.own);
  // The two counters are read a moment apart: a small negative remainder is
  // this process's own time, not a share.
  return std::clamp(others / total * 100.0, 0.0, 100.0);
}

}  // namespace hv::platform
