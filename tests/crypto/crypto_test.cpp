/*
 * Checks SHA-256, HMAC-SHA-256 and AES-256-GCM against published test vectors. Small helpers
 * convert between hex text and bytes, so inputs and results can be written and compared as text.
 * The running Sha256 object and the GCM cipher are also used more than once within a test, which
 * shows that nothing of one message carries over into the next.
 */
#include "crypto/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hv::crypto {
namespace {

std::string hex(std::span<const std::byte> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::byte b : bytes) {
    // The high four bits come first, so byte 0x4f prints as "4f".
    out += kDigits[std::to_integer<unsigned>(b) >> 4];
    out += kDigits[std::to_integer<unsigned>(b) & 15];
  }
  return out;
}

std::vector<std::byte> unhex(std::string_view h) {
  std::vector<std::byte> out;
  // Two digits make one byte; i + 1 < size stops before a lone last digit, which is dropped. A
  // pair that std::stoi cannot read, such as "zz", throws.
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(std::byte(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

// A view without a copy, so the text must outlive the returned span.
std::span<const std::byte> bytes(std::string_view s) { return std::as_bytes(std::span(s)); }

// FIPS 180-4 examples.
TEST(Crypto, Sha256Vectors) {
  EXPECT_EQ(hex(sha256(bytes(""))), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha256(bytes("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These are 56 bytes: the 0x80 byte and the 8-byte length no longer fit into the first 64-byte
  // block, so the padding runs into a second one.
  EXPECT_EQ(hex(sha256(bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  const std::string million(1000000, 'a');
  // 1,000,000 bytes are 15,625 whole blocks, so the padding fills a block of its own.
  EXPECT_EQ(hex(sha256(bytes(million))), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// A running digest restarts after each finish, as the kernels use it.
TEST(Crypto, Sha256FinishStartsOver) {
  Sha256 sha;
  sha.update(bytes("a"));
  sha.update(bytes(""));
  sha.update(bytes("bc"));
  EXPECT_EQ(hex(sha.finish()), hex(sha256(bytes("abc"))));
  // With no update since the last finish this is the digest of empty input, not the previous
  // result again.
  EXPECT_EQ(hex(sha.finish()), hex(sha256(bytes(""))));
  sha.update(bytes("abc"));
  EXPECT_EQ(hex(sha.finish()), hex(sha256(bytes("abc"))));
}

// RFC 4231 test cases 1, 2, 6 (key longer than the block) and 7.
TEST(Crypto, HmacSha256Vectors) {
  struct Case {
    std::string key, message, mac;
  };
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {std::string(131, '\xaa'),
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(hmac_sha256(bytes(c.key), bytes(c.message))), c.mac) << c.message;
}

// The AES-256 cases (14 and 15) of the test vectors published with GCM.
TEST(Crypto, Aes256GcmVectors) {
  struct Case {
    std::string_view key, nonce, plaintext, ciphertext, tag;
  };
  const Case cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
       "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
       "57ba637b391aafd255",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0a"
       "bcc9f662898015ad",
       "b094dac5d93471bdec1a502270e3cc6c"},
  };
  for (const Case& c : cases) {
    const auto key = unhex(c.key);
    const auto nonce = unhex(c.nonce);
    const auto plaintext = unhex(c.plaintext);
    // The fixed-extent span requires exactly 32 key bytes, which is 64 hex digits in the table.
    Aes256Gcm cipher(std::span<const std::byte, 32>(key.data(), 32));
    // seal writes the ciphertext, as long as the plaintext, followed directly by the tag, so the
    // buffer needs room for both.
    std::vector<std::byte> sealed(plaintext.size() + kAesGcmTagBytes);
    // Twice with the same key: each seal starts from its own nonce.
    for (int round = 0; round < 2; ++round) {
      cipher.seal(std::span<const std::byte, 12>(nonce.data(), 12), plaintext, sealed);
      EXPECT_EQ(hex(std::span(sealed).first(plaintext.size())), c.ciphertext);
      EXPECT_EQ(hex(std::span(sealed).last(kAesGcmTagBytes)), c.tag);
    }
  }
}

}  // namespace
}  // namespace hv::crypto
