#include "core/hashes.h"

#include <array>
#include <cstring>

#include "core/challenge.h"
#include "core/text.h"

namespace hv {

void DataTrail::feed(std::span<const std::byte> bytes) { sha_.update(bytes); }

void DataTrail::feed(std::string_view bytes) { sha_.update(std::as_bytes(std::span(bytes))); }

void DataTrail::feed_u64_le(uint64_t v) {
  std::array<std::byte, 8> b{};
  // Shifting fixes the byte order on every host: 0x0102 feeds 02, 01 and then six zero bytes.
  for (size_t i = 0; i < 8; ++i) b[i] = static_cast<std::byte>(v >> (8 * i));
  sha_.update(b);
}

std::string DataTrail::hex_digest() {
  const crypto::Sha256Digest md = sha_.finish();
  return hex_lower(reinterpret_cast<const unsigned char*>(md.data()), md.size());
}

std::string sha256_hex(std::span<const std::byte> bytes) {
  DataTrail t;
  t.feed(bytes);
  return t.hex_digest();
}

std::string sha256_hex(std::string_view text) {
  DataTrail t;
  t.feed(text);
  return t.hex_digest();
}

std::string hmac_sha256_hex(std::string_view key, std::string_view body) {
  const crypto::Sha256Digest mac =
      crypto::hmac_sha256(std::as_bytes(std::span(key)), std::as_bytes(std::span(body)));
  return hex_lower(reinterpret_cast<const unsigned char*>(mac.data()), mac.size());
}

uint64_t seed_hash(std::string_view seed_text, SeedHashConstants constants) {
  uint64_t h = constants.basis;
  // The cast keeps bytes from 0x80 up positive where char is signed, so 0xC3 adds 195. With basis
  // 1 and multiplier 31, "A" gives 1 * 31 + 65 = 96.
  for (char c : seed_text) h = h * constants.multiplier + static_cast<unsigned char>(c);
  // Empty text skips this and returns the basis unchanged.
  if (!seed_text.empty() && h == 0) h = 1;
  return h;
}

uint64_t seed_hash(std::string_view seed_text) {
  return seed_hash(seed_text, {challenge::kSeedHashBasis, challenge::kSeedHashMultiplier});
}

std::string seeded_trail_hash(uint64_t h, std::string_view text) {
  DataTrail t;
  t.feed(std::to_string(h));
  t.feed(text);
  return t.hex_digest();
}

std::string seed_challenge_hash(std::string_view seed_text, std::string_view label) {
  DataTrail t;
  t.feed(label);
  t.feed(seed_text);
  return t.hex_digest();
}

std::string seed_challenge_hash(std::string_view seed_text) {
  return seed_challenge_hash(seed_text, challenge::kLabel);
}

uint64_t fold_digest(uint64_t digest, std::span<const std::byte> bytes) {
  auto fold = [](uint64_t d, uint64_t value) {
    d ^= value;
    d *= 0x9E3779B97F4A7C15ull;
    return d ^ (d >> 29);
  };
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t w = 0;
    std::memcpy(&w, bytes.data() + i, 8);
    digest = fold(digest, w);
  }
  uint64_t tail = bytes.size();
  for (; i < bytes.size(); ++i) tail = (tail << 8) | std::to_integer<uint64_t>(bytes[i]);
  return fold(digest, tail);
}

}  // namespace hv
