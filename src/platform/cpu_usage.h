#pragma once
// Whole-system processor usage from two snapshots of the cumulative times.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace hv::platform {

struct CpuTimes {
  uint64_t busy = 0;
  uint64_t total = 0;
};

// Parses the aggregate line of a kernel statistics text.
std::optional<CpuTimes> parse_cpu_times(std::string_view stat_text);
std::optional<CpuTimes> read_cpu_times(const std::filesystem::path& root);

// Busy share between two snapshots in percent; 0 when no time passed.
double usage_percent(const CpuTimes& before, const CpuTimes& after);

}  // namespace hv::platform
