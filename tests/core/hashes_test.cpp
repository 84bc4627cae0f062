/*
 * Checks the SHA-256 helpers and the 64-bit seed hash. Trail and seeded hashes are compared with
 * sha256_hex() of the text they should amount to, so what is tested is the order and form of the
 * bytes fed in. The seed hash runs with constants passed in, then with the build's own.
 */
#include "core/hashes.h"

#include <gtest/gtest.h>

#include "core/challenge.h"

namespace hv {
namespace {

TEST(Sha256, KnownVectors) {
  EXPECT_EQ(sha256_hex(std::string_view("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(std::string_view("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(DataTrail, FeedsInOrderLikeOneDigest) {
  DataTrail t;
  t.feed(std::string_view("a"));
  // Where one feed ends leaves no trace: a then bc digests as abc.
  t.feed(std::string_view("bc"));
  EXPECT_EQ(t.hex_digest(), sha256_hex(std::string_view("abc")));

  DataTrail words;
  // Low byte first, so the bytes fed are 01 to 08.
  words.feed_u64_le(0x0807060504030201ull);
  EXPECT_EQ(words.hex_digest(), sha256_hex(std::string_view("\x01\x02\x03\x04\x05\x06\x07\x08", 8)));
}

TEST(SeedHash, HandComputedValues) {
  constexpr SeedHashConstants kDefaults{0xcbf29ce484222325ull, 31};
  // For each byte the hash becomes h * multiplier + byte, modulo 2^64. From 2^64 - 97 with
  // multiplier 1, 'a' (97) wraps to 0, and a final 0 becomes 1. With a byte 5 after it, 0 * 1 + 5
  // = 5 stands.
  constexpr SeedHashConstants kLandsOnZero{0xffffffffffffff9full, 1};  // 2^64 - 'a'
  struct Case {
    const char* name;
    std::string_view text;
    SeedHashConstants constants;
    uint64_t expected;
  } cases[] = {
      {"empty text is the basis", "", kDefaults, 0xcbf29ce484222325ull},
      {"three bytes, wrapping", "a1f", kDefaults, 0x9e1fc4ac80994131ull},
      {"a seed's hexadecimal text", "00ff", kDefaults, 0x25d8d0e392789b65ull},
      {"a text that lands on 0 gives 1", "a", kLandsOnZero, 1},
      {"0 on the way is not replaced", "a\x05", kLandsOnZero, 5},
      {"an empty text keeps even that basis", "", kLandsOnZero, 0xffffffffffffff9full},
  };
  for (const Case& c : cases) EXPECT_EQ(seed_hash(c.text, c.constants), c.expected) << c.name;
  // The program's form reads the build's settings, basis first.
  EXPECT_EQ(seed_hash("a1f"), seed_hash("a1f", {challenge::kSeedHashBasis, challenge::kSeedHashMultiplier}));
}

TEST(SeededTrailHash, DecimalDigitsThenText) {
  // There is no separator: seed 12 with text 3abc would hash the same bytes.
  EXPECT_EQ(seeded_trail_hash(123, "abc"), sha256_hex(std::string_view("123abc")));
  EXPECT_EQ(seeded_trail_hash(0, ""), sha256_hex(std::string_view("0")));
  // The largest uint64_t, which a signed conversion would print as -1.
  EXPECT_EQ(seeded_trail_hash(18446744073709551615ull, ""), sha256_hex(std::string_view("18446744073709551615")));
}

TEST(SeedChallenge, LabelThenSeed) {
  // SHA-256 of "label:00ff".
  EXPECT_EQ(seed_challenge_hash("00ff", "label:"), "b118da9f5b1316aa9bab8cd35475778aa41d66b5a902152235e6009cae81f398");
  EXPECT_EQ(seed_challenge_hash("00ff"), seed_challenge_hash("00ff", challenge::kLabel));
  EXPECT_TRUE(challenge::kLabel.ends_with(":"));
}

}  // namespace
}  // namespace hv
