/*
 * Checks how make_local_seed builds a RunSeed from an injected random source and clock, which
 * makes the results repeatable. The source is tried first; if it reports failure, the bytes come
 * from xorshift steps started from the clock.
 */
#include "core/seed.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace hv {
namespace {

bool is_lower_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string repeat(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(LocalSeed, ShapesFromRandomSource) {
  int draws = 0;
  RunSeed s = make_local_seed(
      [&](std::span<std::byte> out) {
        // Each draw is filled with its own number, so the text shows which draw went where: 0 and
        // 1 make the two seed halves, 2 the id.
        for (std::byte& b : out) b = static_cast<std::byte>(draws);
        ++draws;
        return true;
      },
      [] { return int64_t{0}; });
  EXPECT_EQ(draws, 3);
  EXPECT_EQ(s.seed, repeat("00", 16) + repeat("01", 16));
  EXPECT_EQ(s.id, "qs_" + repeat("02", 16));
  EXPECT_TRUE(s.issued_at.empty());
  EXPECT_TRUE(s.expires_at.empty());
  EXPECT_EQ(s.min_elapsed_seconds, 0u);
}

TEST(LocalSeed, XorshiftFallbackFromClock) {
  RunSeed s = make_local_seed([](std::span<std::byte>) { return false; }, [] { return int64_t{1}; });
  // x = 1: x ^= x<<13 -> 0x2001; x ^= x>>7 -> 0x2041; first byte 0x41.
  EXPECT_EQ(s.seed.substr(0, 2), "41");
  EXPECT_EQ(s.seed.size(), 64u);
  EXPECT_EQ(s.id.size(), 35u);
  EXPECT_TRUE(s.id.starts_with("qs_"));
  EXPECT_TRUE(is_lower_hex(s.seed));
  EXPECT_TRUE(is_lower_hex(s.id.substr(3)));
  // Both halves of the seed come from the same clock reading.
  EXPECT_EQ(s.seed.substr(0, 32), s.seed.substr(32));
  // A clock before 1970 starts from 1 as well.
  RunSeed before = make_local_seed([](std::span<std::byte>) { return false; }, [] { return int64_t{-5}; });
  EXPECT_EQ(before.seed, s.seed);
}

TEST(Xorshift, Step) {
  // From 1 the first two shifts give 0x2041; x ^= x<<17 then brings in 0x40820000.
  EXPECT_EQ(xorshift_step(1), 0x40822041ull);
}

}  // namespace
}  // namespace hv
