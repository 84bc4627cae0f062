#pragma once
// SHA-256, HMAC-SHA256 and AES-256-GCM from the platform's own crypto
// library. A library that cannot provide them is a broken installation, not
// a measurement outcome: every failure throws std::runtime_error.

#include <array>
#include <cstddef>
#include <memory>
#include <span>

namespace hv::crypto {

inline constexpr size_t kSha256Bytes = 32;
using Sha256Digest = std::array<std::byte, kSha256Bytes>;

// A running SHA-256. `finish` returns the digest of everything fed since the
// start or the previous `finish`, and starts over.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::span<const std::byte> bytes);
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Sha256Digest sha256(std::span<const std::byte> bytes);

// RFC 2104 with SHA-256; keys longer than the 64-byte block are hashed first.
Sha256Digest hmac_sha256(std::span<const std::byte> key, std::span<const std::byte> message);

inline constexpr size_t kAesGcmNonceBytes = 12;
inline constexpr size_t kAesGcmTagBytes = 16;

// AES-256-GCM sealing with one key and a fresh nonce per message, no
// associated data.
class Aes256Gcm {
 public:
  explicit Aes256Gcm(std::span<const std::byte, 32> key);
  ~Aes256Gcm();
  Aes256Gcm(Aes256Gcm&&) noexcept;
  Aes256Gcm& operator=(Aes256Gcm&&) noexcept;

  // Writes the ciphertext followed by the tag: `sealed` holds exactly
  // plaintext.size() + kAesGcmTagBytes bytes.
  void seal(std::span<const std::byte, kAesGcmNonceBytes> nonce, std::span<const std::byte> plaintext,
            std::span<std::byte> sealed);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace hv::crypto
