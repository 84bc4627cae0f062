#pragma once
// Where the random disk transfers land. One generator state runs through
// every random sub-test in turn, so the run's seed fixes the whole pattern.

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "core/seed.h"

namespace hv {

inline constexpr uint64_t kDiskBlockBytes = 4096;
inline constexpr uint64_t kRandomSeedMix = 0xD15C0F4B12345678;

// The first 16 characters of the seed text read as a hexadecimal number;
// 1 when the text is shorter or those characters are not all hex digits.
uint64_t run_seed_value(std::string_view seed_text);

class RandomBlocks {
 public:
  RandomBlocks(uint64_t run_seed_value, uint64_t file_bytes)
      : state_(run_seed_value ^ kRandomSeedMix), blocks_(std::max<uint64_t>(file_bytes / kDiskBlockBytes, 1)) {}

  // Advances the state and returns the offset of the block it picks.
  uint64_t next_offset() {
    state_ = xorshift_step(state_);
    return kDiskBlockBytes * (state_ % blocks_);
  }
  uint64_t state() const { return state_; }
  // The queue-depth tests use the state itself as their cursor.
  void advance_cursor(uint64_t bytes) { state_ += bytes; }

 private:
  uint64_t state_;
  uint64_t blocks_;
};

// Offset of transfer j of a queue-depth batch at `cursor`: it wraps inside
// the file and sits on a block boundary.
constexpr uint64_t batch_offset(uint64_t cursor, unsigned j, uint64_t file_bytes) {
  return ((cursor + kDiskBlockBytes * j) % file_bytes) & ~(kDiskBlockBytes - 1);
}

}  // namespace hv
