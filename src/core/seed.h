#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/run_report.h"

namespace hv {

// The generator step of the whole program: 64-bit xorshift 13, 7, 17.
constexpr uint64_t xorshift_step(uint64_t s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

// Fills the span from the operating system's generator; false on failure.
using RandomFill = std::function<bool(std::span<std::byte>)>;
// Nanoseconds since 1970-01-01.
using WallClockNs = std::function<int64_t()>;

// 16 random bytes as 32 lowercase hexadecimal digits. When the random source
// fails, the bytes come from a xorshift stream started from the wall clock.
std::string random_hex16(const RandomFill& fill, const WallClockNs& clock_ns);

// A seed made without the results server: "qs_" and 32 hex digits as id,
// 64 hex digits as seed. When the random source fails, each 16-byte draw
// falls back to a xorshift stream started from the wall clock.
RunSeed make_local_seed(const RandomFill& fill, const WallClockNs& clock_ns);

}  // namespace hv
