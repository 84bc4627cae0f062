#include "platform/processor_groups.h"

namespace hv::platform {

unsigned total_processors(std::span<const unsigned> active) {
  unsigned total = 0;
  for (unsigned n : active) total += n;
  return total;
}

unsigned group_of_worker(std::span<const unsigned> active, unsigned index) {
  const unsigned total = total_processors(active);
  if (total == 0) return 0;
  index %= total;
  for (unsigned g = 0; g < active.size(); ++g) {
    if (index < active[g]) return g;
    index -= active[g];
  }
  return 0;  // not reached: the index is below the total
}

}  // namespace hv::platform
