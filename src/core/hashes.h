#pragma once
// SHA-256 digests, the data trails of the extended kernels and the hashes that
// tie a run's work to its seed.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "crypto/crypto.h"

namespace hv {

// Lowercase hexadecimal SHA-256 of the bytes (64 digits).
std::string sha256_hex(std::span<const std::byte> bytes);
std::string sha256_hex(std::string_view text);

// Lowercase hexadecimal HMAC-SHA256 (RFC 2104) of the body under the key
// bytes as given (64 digits).
std::string hmac_sha256_hex(std::string_view key, std::string_view body);

// A running SHA-256 into which a kernel feeds the bytes it produced, in
// production order.
class DataTrail {
 public:
  void feed(std::span<const std::byte> bytes);
  void feed(std::string_view bytes);
  void feed_u64_le(uint64_t v);
  // The digest as 64 lowercase hexadecimal digits; the trail is finished.
  std::string hex_digest();

 private:
  crypto::Sha256 sha_;
};

struct SeedHashConstants {
  uint64_t basis = 0;  // odd
  uint64_t multiplier = 0;
};

// The seed hash: h = basis, then h = h * multiplier + byte for every byte of
// the seed text (wrapping); a non-empty text that lands on 0 gives 1.
uint64_t seed_hash(std::string_view seed_text, SeedHashConstants constants);
// The same under the build's challenge settings, shared with the server.
uint64_t seed_hash(std::string_view seed_text);

// A 64-bit fold of bytes into a running digest, for results checked against
// a reference: it need not resist an adversary, only change when any bit of
// its input does. Whole 64-bit words little-endian first, then the tail.
uint64_t fold_digest(uint64_t digest, std::span<const std::byte> bytes);

// Lowercase hexadecimal SHA-256 of the decimal digits of h followed by text.
std::string seeded_trail_hash(uint64_t h, std::string_view text);

// SHA-256 of the challenge label followed by the seed text.
std::string seed_challenge_hash(std::string_view seed_text, std::string_view label);
// The same with the build's challenge label.
std::string seed_challenge_hash(std::string_view seed_text);

}  // namespace hv
