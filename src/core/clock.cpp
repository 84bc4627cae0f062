/*
 * Reads the monotonic clock as fractional seconds; only differences between readings carry
 * meaning.
 */
#include "core/clock.h"

#include <chrono>

namespace hv {

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace hv
