/*
 * Hashes, authenticates and seals byte spans through Windows CNG. Each operation takes a provider
 * handle from a function-local static, creates a hash or key object on it, and passes the caller's
 * spans on as the pointer and 32-bit length pairs that CNG takes. Hash and key objects have owners
 * that destroy them, so an exception part-way does not leak one.
 */
#include "crypto/crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace hv::crypto {
namespace {

[[noreturn]] void unavailable(const char* what) {
  throw std::runtime_error(std::string(what) + " is not available from the crypto library");
}

// BCRYPT_SUCCESS accepts any non-negative status, so informational codes pass too. The status
// value does not reach the exception text.
void check(NTSTATUS status, const char* what) {
  if (!BCRYPT_SUCCESS(status)) unavailable(what);
}

// CNG declares even its input buffers as non-const, hence the cast; use it only for buffers that
// CNG reads.
PUCHAR bytes_of(std::span<const std::byte> s) {
  return reinterpret_cast<PUCHAR>(const_cast<std::byte*>(s.data()));
}

// Throws instead of narrowing: a length of 4 GiB + 1 would otherwise reach CNG as 1.
ULONG size_of(std::span<const std::byte> s) {
  if (s.size() > 0xFFFFFFFFu) throw std::length_error("more than 4 GiB in one crypto call");
  return static_cast<ULONG>(s.size());
}

// An algorithm provider opened once per process and kept: opening one is the
// expensive step of every CNG operation.
BCRYPT_ALG_HANDLE provider(const wchar_t* algorithm, ULONG flags, const char* what) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  check(BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, flags), what);
  return handle;
}

BCRYPT_ALG_HANDLE sha256_provider() {
  // If opening throws, the static stays uninitialised and the next call tries again.
  static const BCRYPT_ALG_HANDLE handle = provider(BCRYPT_SHA256_ALGORITHM, 0, "SHA-256");
  return handle;
}

BCRYPT_ALG_HANDLE hmac_provider() {
  static const BCRYPT_ALG_HANDLE handle = provider(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG, "HMAC-SHA256");
  return handle;
}

BCRYPT_ALG_HANDLE aes_gcm_provider() {
  static const BCRYPT_ALG_HANDLE handle = [] {
    BCRYPT_ALG_HANDLE h = provider(BCRYPT_AES_ALGORITHM, 0, "AES-256-GCM");
    // The size is in bytes and includes the terminator: 16 wide characters, 32 bytes. The mode is
    // set inside the initialiser, so no caller can get the handle before it is in GCM mode.
    check(BCryptSetProperty(h, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                            sizeof(BCRYPT_CHAIN_MODE_GCM), 0),
          "AES-256-GCM");
    return h;
  }();
  return handle;
}

Sha256Digest finish_hash(BCRYPT_HASH_HANDLE hash, const char* what) {
  Sha256Digest digest{};
  check(BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()), 0), what);
  return digest;
}

struct HashCloser {
  void operator()(void* h) const { BCryptDestroyHash(h); }
};
using HashHandle = std::unique_ptr<void, HashCloser>;

// With no object buffer passed, CNG allocates the memory itself and frees it in BCryptDestroyHash.
// The secret is the HMAC key, and is empty for a plain hash.
HashHandle create_hash(BCRYPT_ALG_HANDLE algorithm, std::span<const std::byte> secret, ULONG flags, const char* what) {
  BCRYPT_HASH_HANDLE h = nullptr;
  check(BCryptCreateHash(algorithm, &h, nullptr, 0, bytes_of(secret), size_of(secret), flags), what);
  return HashHandle(h);
}

}  // namespace

// A reusable hash object: finishing it starts the next digest without a new
// object, as the trails and the SHA kernel finish one digest after another.
struct Sha256::State {
  HashHandle hash = create_hash(sha256_provider(), {}, BCRYPT_HASH_REUSABLE_FLAG, "SHA-256");
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
// A moved-from object has a null state_, so it may only be destroyed or assigned to.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::byte> bytes) {
  // BCryptHashData takes 32-bit lengths.
  while (!bytes.empty()) {
    // Pieces are at most 1 GiB: 2.5 GiB goes in as 1, 1 and 0.5.
    const auto chunk = bytes.first(std::min<size_t>(bytes.size(), 1u << 30));
    check(BCryptHashData(state_->hash.get(), bytes_of(chunk), size_of(chunk), 0), "SHA-256");
    bytes = bytes.subspan(chunk.size());
  }
}

Sha256Digest Sha256::finish() { return finish_hash(state_->hash.get(), "SHA-256"); }

Sha256Digest sha256(std::span<const std::byte> bytes) {
  Sha256 sha;
  sha.update(bytes);
  return sha.finish();
}

Sha256Digest hmac_sha256(std::span<const std::byte> key, std::span<const std::byte> message) {
  // CNG hashes keys longer than the block itself, as RFC 2104 asks.
  HashHandle hash = create_hash(hmac_provider(), key, 0, "HMAC-SHA256");
  while (!message.empty()) {
    const auto chunk = message.first(std::min<size_t>(message.size(), 1u << 30));
    check(BCryptHashData(hash.get(), bytes_of(chunk), size_of(chunk), 0), "HMAC-SHA256");
    message = message.subspan(chunk.size());
  }
  return finish_hash(hash.get(), "HMAC-SHA256");
}

struct Aes256Gcm::State {
  BCRYPT_KEY_HANDLE key = nullptr;
  // The key is still null here when key generation threw in the constructor.
  ~State() {
    if (key) BCryptDestroyKey(key);
  }
};

Aes256Gcm::Aes256Gcm(std::span<const std::byte, 32> key) : state_(std::make_unique<State>()) {
  check(BCryptGenerateSymmetricKey(aes_gcm_provider(), &state_->key, nullptr, 0, bytes_of(key), size_of(key), 0),
        "AES-256-GCM");
}

Aes256Gcm::~Aes256Gcm() = default;
Aes256Gcm::Aes256Gcm(Aes256Gcm&&) noexcept = default;
Aes256Gcm& Aes256Gcm::operator=(Aes256Gcm&&) noexcept = default;

void Aes256Gcm::seal(std::span<const std::byte, kAesGcmNonceBytes> nonce, std::span<const std::byte> plaintext,
                     std::span<std::byte> sealed) {
  // The tag position below relies on this: 100 plaintext bytes need 116, ciphertext in 0 to 99 and
  // tag in 100 to 115.
  if (sealed.size() != plaintext.size() + kAesGcmTagBytes) throw std::invalid_argument("AES-GCM output size");
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  // Clears the structure and sets its size and version, which leaves the associated data empty.
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = bytes_of(nonce);
  info.cbNonce = static_cast<ULONG>(nonce.size());
  info.pbTag = reinterpret_cast<PUCHAR>(sealed.data() + plaintext.size());
  info.cbTag = static_cast<ULONG>(kAesGcmTagBytes);
  ULONG written = 0;
  // The nonce travels in info, so the IV arguments stay empty. The message goes in as one call, so
  // size_of caps its length.
  check(BCryptEncrypt(state_->key, bytes_of(plaintext), size_of(plaintext), &info, nullptr, 0,
                      reinterpret_cast<PUCHAR>(sealed.data()), size_of(sealed.first(plaintext.size())), &written, 0),
        "AES-256-GCM");
  if (written != plaintext.size()) unavailable("AES-256-GCM");
}

}  // namespace hv::crypto
