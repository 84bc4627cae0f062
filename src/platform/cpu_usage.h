#pragma once
// Whole-system processor usage from two snapshots of the cumulative times,
// and the share of it that other programs took while this one measured.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace hv::platform {

// Cumulative processor time over every processor, in the system's own unit
// (clock ticks on Linux, 100 ns on Windows).
struct CpuTimes {
  uint64_t busy = 0;
  uint64_t total = 0;
  // Time spent running programs (this one included), without the time the
  // system spent on interrupts or lost to a hypervisor: that is no other
  // program's work.
  uint64_t programs = 0;
};

// Parses the aggregate line of a kernel statistics text.
std::optional<CpuTimes> parse_cpu_times(std::string_view stat_text);
std::optional<CpuTimes> read_cpu_times(const std::filesystem::path& root);

// The times GetSystemTimes gives (kernel time includes the idle time).
CpuTimes cpu_times_from_system_times(uint64_t idle, uint64_t kernel, uint64_t user);

// Busy share between two snapshots in percent; 0 when no time passed.
double usage_percent(const CpuTimes& before, const CpuTimes& after);

// The system's times and this process's own processor time (user plus
// system, in the unit of CpuTimes), read together.
struct ProcessorSample {
  CpuTimes system;
  uint64_t own = 0;
};

// User plus system time of a process from its statistics line (the
// kernel's per-process stat text); none when the line is malformed.
std::optional<uint64_t> parse_process_cpu_time(std::string_view process_stat_text);
std::optional<ProcessorSample> sample_processor(const std::filesystem::path& root);

// The share of the whole processor, in percent (0 to 100), that programs
// other than this one used between two samples; 0 when no time passed.
double others_percent(const ProcessorSample& before, const ProcessorSample& after);

}  // namespace hv::platform
