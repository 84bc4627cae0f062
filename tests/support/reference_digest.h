#pragma once
// Figures computed independently of the program: SHA-256 straight from the
// crypto library, a clock that steps at every reading, and the generator step.

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/clock.h"

namespace hv::testing {

// An incremental SHA-256 with its digest in lowercase hexadecimal.
class ReferenceSha256 {
 public:
  ReferenceSha256() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr); }
  void feed(const void* data, size_t n) { EVP_DigestUpdate(ctx_.get(), data, n); }
  void feed(std::string_view s) { feed(s.data(), s.size()); }
  void feed_u64_le(uint64_t v) {
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    feed(b, 8);
  }
  std::string hex() {
    unsigned char d[32];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_.get(), d, &n);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
      out += kDigits[d[i] >> 4];
      out += kDigits[d[i] & 15];
    }
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
};

inline std::string reference_sha256(std::string_view s) {
  ReferenceSha256 h;
  h.feed(s);
  return h.hex();
}

// The output hash of a kernel: SHA-256 of h in decimal followed by the hex
// digest of the kernel's trail.
inline std::string reference_seeded_hash(uint64_t h, const std::string& trail_hex) {
  return reference_sha256(std::to_string(h) + trail_hex);
}

inline uint64_t reference_xorshift(uint64_t s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

// A clock that advances `step` seconds at every reading, whoever reads it.
inline SecondsClock stepping_clock(double step) {
  auto now = std::make_shared<double>(0.0);
  return [now, step] { return *now += step; };
}

}  // namespace hv::testing
