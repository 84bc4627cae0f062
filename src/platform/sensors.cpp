#include "platform/sensors.h"

namespace hv::platform {

std::optional<uint64_t> energy_delta_uj(uint64_t before, uint64_t after, uint64_t max_energy_range_uj) {
  if (max_energy_range_uj == 0 || before > max_energy_range_uj || after > max_energy_range_uj) return std::nullopt;
  if (after >= before) return after - before;
  return max_energy_range_uj - before + after;
}

}  // namespace hv::platform
