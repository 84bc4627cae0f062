#include "core/hashes.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <stdexcept>

#include "core/challenge.h"
#include "core/text.h"

namespace hv {

struct DataTrail::State {
  EVP_MD_CTX* ctx = nullptr;
  ~State() { EVP_MD_CTX_free(ctx); }
};

DataTrail::DataTrail() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available from the crypto library");
  }
}

DataTrail::~DataTrail() = default;
DataTrail::DataTrail(DataTrail&&) noexcept = default;
DataTrail& DataTrail::operator=(DataTrail&&) noexcept = default;

void DataTrail::feed(std::span<const std::byte> bytes) { EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()); }

void DataTrail::feed(std::string_view bytes) { EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()); }

void DataTrail::feed_u64_le(uint64_t v) {
  std::array<unsigned char, 8> b{};
  for (size_t i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
  EVP_DigestUpdate(state_->ctx, b.data(), b.size());
}

std::string DataTrail::hex_digest() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(state_->ctx, md.data(), &len);
  return hex_lower(md.data(), len);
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
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(body.data()),
            body.size(), mac, &size)) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  return hex_lower(mac, size);
}

uint64_t seed_hash(std::string_view seed_text) {
  uint64_t h = challenge::kSeedHashBasis;
  for (char c : seed_text) h = h * challenge::kSeedHashMultiplier + static_cast<unsigned char>(c);
  if (!seed_text.empty() && h == 0) h = 1;
  return h;
}

std::string seeded_trail_hash(uint64_t h, std::string_view text) {
  DataTrail t;
  t.feed(std::to_string(h));
  t.feed(text);
  return t.hex_digest();
}

std::string seed_challenge_hash(std::string_view seed_text) {
  DataTrail t;
  t.feed(challenge::kLabel);
  t.feed(seed_text);
  return t.hex_digest();
}

}  // namespace hv
