#pragma once
// Process-level facilities: processor count, the operating system's random
// generator and the precise wall clock.

#include <cstddef>
#include <cstdint>
#include <span>

namespace hv::platform {

// The logical processors this process may run on, at least 1.
unsigned processor_count();

// Fills `out` from the operating system's random generator; false when the
// generator could not deliver every byte.
bool fill_random(std::span<std::byte> out);

// Nanoseconds since 1970-01-01 UTC; negative before it.
int64_t system_time_ns();

}  // namespace hv::platform
