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
  t.feed(std::string_view("bc"));
  EXPECT_EQ(t.hex_digest(), sha256_hex(std::string_view("abc")));

  DataTrail words;
  words.feed_u64_le(0x0807060504030201ull);
  EXPECT_EQ(words.hex_digest(), sha256_hex(std::string_view("\x01\x02\x03\x04\x05\x06\x07\x08", 8)));
}

TEST(SeedHash, BasisAndPerByteStep) {
  const uint64_t b = challenge::kSeedHashBasis;
  const uint64_t m = challenge::kSeedHashMultiplier;
  EXPECT_EQ(seed_hash(""), b);
  EXPECT_EQ(seed_hash("a1f"), ((b * m + 'a') * m + '1') * m + 'f');
}

TEST(SeededTrailHash, DecimalDigitsThenText) {
  EXPECT_EQ(seeded_trail_hash(123, "abc"), sha256_hex(std::string_view("123abc")));
  EXPECT_EQ(seeded_trail_hash(0, ""), sha256_hex(std::string_view("0")));
  EXPECT_EQ(seeded_trail_hash(18446744073709551615ull, ""), sha256_hex(std::string_view("18446744073709551615")));
}

TEST(SeedChallenge, LabelThenSeed) {
  EXPECT_EQ(seed_challenge_hash("00ff"), sha256_hex(std::string(challenge::kLabel) + "00ff"));
  EXPECT_TRUE(challenge::kLabel.ends_with(":"));
}

}  // namespace
}  // namespace hv
