/*
 * Draws 16 bytes at a time as hexadecimal text, from the given random source or else a
 * clock-started xorshift stream, and joins three draws into a run seed.
 */
#include "core/seed.h"

#include <array>
#include <string>

#include "core/text.h"

namespace hv {

std::string random_hex16(const RandomFill& fill, const WallClockNs& clock_ns) {
  std::array<std::byte, 16> bytes{};
  if (!fill || !fill(bytes)) {
    const int64_t now = clock_ns ? clock_ns() : 0;
    // A zero start would make the xorshift stream all zeros.
    uint64_t x = now > 0 ? static_cast<uint64_t>(now) : 1;
    for (std::byte& b : bytes) {
      x ^= x << 13;
      x ^= x >> 7;
      // Taken before the step's last shift, so these bytes differ from the low bytes of
      // xorshift_step results.
      b = static_cast<std::byte>(x & 0xFF);
      x ^= x << 17;
    }
  }
  return hex_lower(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

RunSeed make_local_seed(const RandomFill& fill, const WallClockNs& clock_ns) {
  RunSeed seed;
  seed.seed = random_hex16(fill, clock_ns);
  seed.seed += random_hex16(fill, clock_ns);
  seed.id = "qs_" + random_hex16(fill, clock_ns);
  return seed;
}

}  // namespace hv
