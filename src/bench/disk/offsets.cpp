/*
 * Turns the run's seed text into the number that starts the random offsets.
 */
#include "bench/disk/offsets.h"

namespace hv {

uint64_t run_seed_value(std::string_view seed_text) {
  if (seed_text.size() < 16) return 1;
  uint64_t value = 0;
  for (char c : seed_text.substr(0, 16)) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return 1;
    }
    // Sixteen digits of four bits fill the value exactly; after two digits, "1f" gives 1 * 16 + 15
    // = 31.
    value = value << 4 | digit;
  }
  return value;
}

}  // namespace hv
