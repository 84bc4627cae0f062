#pragma once
// How a scene's instances are split over its draw calls.

#include <cstdint>
#include <vector>

namespace hv {

struct DrawRange {
  uint32_t first_instance = 0;
  uint32_t instance_count = 0;
};

// Equal draws of ceil(instances / max(draw_calls, 1)) instances (at least
// one), the last one taking the rest; no draws for no instances.
std::vector<DrawRange> split_draws(uint32_t instances, uint32_t draw_calls);

}  // namespace hv
