/*
 * Reduces the system-wide idle, kernel and user times to total and busy ticks.
 */
#include "platform/cpu_usage.h"

#include "platform/windows/win32.h"

namespace hv::platform {
namespace {

uint64_t ticks(const FILETIME& t) { return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; }

}  // namespace

std::optional<CpuTimes> read_cpu_times(const std::filesystem::path&) {
  FILETIME idle{}, kernel{}, user{};
  if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
  // Kernel time includes the idle time.
  CpuTimes t;
  t.total = ticks(kernel) + ticks(user);
  // Kernel 70, user 30 and idle 60 give busy 40; the check keeps the unsigned subtraction from
  // wrapping.
  t.busy = t.total >= ticks(idle) ? t.total - ticks(idle) : 0;
  return t;
}

}  // namespace hv::platform
