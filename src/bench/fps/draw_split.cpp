/*
 * Cuts the instance range into consecutive draws that cover it once, without gaps.
 */
#include "bench/fps/draw_split.h"

#include <algorithm>

namespace hv {

std::vector<DrawRange> split_draws(uint32_t instances, uint32_t draw_calls) {
  const uint32_t calls = std::max<uint32_t>(draw_calls, 1);
  // Rounding up can give fewer draws than asked: 5 instances over 4 calls make draws of 2, 2 and
  // 1.
  const uint32_t per = std::max<uint32_t>(1, instances / calls + (instances % calls != 0 ? 1 : 0));
  std::vector<DrawRange> out;
  for (uint32_t drawn = 0; drawn < instances; drawn += out.back().instance_count) {
    out.push_back({drawn, std::min(per, instances - drawn)});
  }
  return out;
}

}  // namespace hv
