/*
 * Fits the key to one 64-byte block, hashes the message behind it, hashes that digest again behind
 * the same key, and returns 64 lower-case hex digits.
 */
#pragma once
// HMAC-SHA256 written out from RFC 2104 over plain SHA-256, to check the
// signatures the program makes without trusting its own HMAC call.

#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace hv::testing {

inline std::string reference_hmac_sha256(std::string_view key, std::string_view message) {
  constexpr size_t kBlock = 64;
  std::array<unsigned char, kBlock> k{};
  // A 65-byte key is hashed down to 32 bytes, a 64-byte one is copied as it is; the rest of the
  // block stays zero.
  if (key.size() > kBlock) {
    SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), k.data());
  } else {
    std::copy(key.begin(), key.end(), k.begin());
  }
  std::string inner(kBlock, '\0');
  std::string outer(kBlock, '\0');
  for (size_t i = 0; i < kBlock; ++i) {
    inner[i] = static_cast<char>(k[i] ^ 0x36);
    outer[i] = static_cast<char>(k[i] ^ 0x5c);
  }
  inner += message;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(inner.data()), inner.size(), digest);
  // sizeof gives 32 because digest is an array; its bytes are copied out before the next call
  // overwrites them.
  outer.append(reinterpret_cast<const char*>(digest), sizeof digest);
  SHA256(reinterpret_cast<const unsigned char*>(outer.data()), outer.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : digest) {
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 0xF]);
  }
  return hex;
}

}  // namespace hv::testing
