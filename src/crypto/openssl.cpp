/*
 * Computes SHA-256 digests, HMAC-SHA256 codes and AES-256-GCM sealed messages through OpenSSL. The
 * streaming hash and the cipher each own one OpenSSL context in a State, prepared by the
 * constructor and reused by later calls, while the one-shot functions keep nothing between calls.
 * A failed library call ends in the exception thrown by unavailable. A moved-from object has given
 * its State away and must be assigned again before use.
 */
#include "crypto/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>
#include <string>

namespace hv::crypto {
namespace {

[[noreturn]] void unavailable(const char* what) {
  throw std::runtime_error(std::string(what) + " is not available from the crypto library");
}

const unsigned char* bytes_of(std::span<const std::byte> s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* writable(std::span<std::byte> s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
  // Freeing a null context does nothing, so this also holds when allocation failed and the
  // constructor threw.
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) unavailable("SHA-256");
}

// Defaulted here, where State is complete, because unique_ptr needs its destructor.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::byte> bytes) {
  if (EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) != 1) unavailable("SHA-256");
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int size = 0;
  // Finalising ends the context's use for updates, so it is initialised again at once: after
  // finish returns, the same object can hash the next message.
  if (EVP_DigestFinal_ex(state_->ctx, writable(digest), &size) != 1 || size != digest.size() ||
      EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) {
    unavailable("SHA-256");
  }
  return digest;
}

Sha256Digest sha256(std::span<const std::byte> bytes) {
  Sha256Digest digest{};
  if (EVP_Digest(bytes.data(), bytes.size(), writable(digest), nullptr, EVP_sha256(), nullptr) != 1) {
    unavailable("SHA-256");
  }
  return digest;
}

Sha256Digest hmac_sha256(std::span<const std::byte> key, std::span<const std::byte> message) {
  Sha256Digest mac{};
  unsigned int size = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes_of(message), message.size(),
            writable(mac), &size) ||
      size != mac.size()) {
    unavailable("HMAC-SHA256");
  }
  return mac;
}

struct Aes256Gcm::State {
  EVP_CIPHER_CTX* ctx = nullptr;
  ~State() { EVP_CIPHER_CTX_free(ctx); }
};

Aes256Gcm::Aes256Gcm(std::span<const std::byte, 32> key) : state_(std::make_unique<State>()) {
  state_->ctx = EVP_CIPHER_CTX_new();
  if (!state_->ctx || EVP_EncryptInit_ex(state_->ctx, EVP_aes_256_gcm(), nullptr, bytes_of(key), nullptr) != 1) {
    unavailable("AES-256-GCM");
  }
}

Aes256Gcm::~Aes256Gcm() = default;
Aes256Gcm::Aes256Gcm(Aes256Gcm&&) noexcept = default;
Aes256Gcm& Aes256Gcm::operator=(Aes256Gcm&&) noexcept = default;

void Aes256Gcm::seal(std::span<const std::byte, kAesGcmNonceBytes> nonce, std::span<const std::byte> plaintext,
                     std::span<std::byte> sealed) {
  // The output is the ciphertext, as long as the plaintext, then the tag: 100 bytes of plaintext
  // need exactly 100 + kAesGcmTagBytes.
  if (sealed.size() != plaintext.size() + kAesGcmTagBytes) throw std::invalid_argument("AES-GCM output size");
  EVP_CIPHER_CTX* ctx = state_->ctx;
  int len = 0;
  int tail = 0;
  // The null cipher and key keep those set by the constructor; only the nonce changes. The caller
  // must give a fresh nonce for each message, since GCM loses its protection when one repeats
  // under the same key.
  if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, bytes_of(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx, writable(sealed), &len, bytes_of(plaintext), static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx, writable(sealed) + len, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, int(kAesGcmTagBytes), writable(sealed) + plaintext.size()) != 1) {
    unavailable("AES-256-GCM");
  }
}

}  // namespace hv::crypto
