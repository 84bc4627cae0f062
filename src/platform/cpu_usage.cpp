/*
 * Turns two cumulative snapshots into a percentage, comparing before each unsigned subtraction so
 * that a counter running backwards counts as 0.
 */
#include "platform/cpu_usage.h"

namespace hv::platform {

double usage_percent(const CpuTimes& before, const CpuTimes& after) {
  if (after.total <= before.total) return 0.0;
  const double total = static_cast<double>(after.total - before.total);
  const double busy = after.busy >= before.busy ? static_cast<double>(after.busy - before.busy) : 0.0;
  return busy / total * 100.0;
}

}  // namespace hv::platform
