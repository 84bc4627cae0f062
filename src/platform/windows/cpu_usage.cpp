#include "platform/cpu_usage.h"

#include "platform/windows/win32.h"

namespace hv::platform {
namespace {

uint64_t ticks(const FILETIME& t) { return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; }

}  // namespace

std::optional<CpuTimes> read_cpu_times(const std::filesystem::path&) {
  FILETIME idle{}, kernel{}, user{};
  if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
  return cpu_times_from_system_times(ticks(idle), ticks(kernel), ticks(user));
}

std::optional<ProcessorSample> sample_processor(const std::filesystem::path& root) {
  auto system = read_cpu_times(root);
  if (!system) return std::nullopt;
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return std::nullopt;
  return ProcessorSample{*system, ticks(kernel) + ticks(user)};
}

}  // namespace hv::platform
