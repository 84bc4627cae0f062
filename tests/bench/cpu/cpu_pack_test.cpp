/*
 * Checks the CPU pack, which times integer steps, compression, AES and SHA-256 and hashes what
 * each of them produces. The compression helpers are tested alone, by decompressing their output.
 * The whole pack is run once with tiny windows for plausible figures, and once on a stepping clock
 * that fixes the number of operations. The hashes cover each operation done, so they can be
 * recomputed independently only when that number is known.
 */
#include "bench/cpu/cpu_pack.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <openssl/evp.h>

#include "core/hashes.h"
#include "core/seed.h"
#include "support/reference_digest.h"

namespace hv {
namespace {

// Takes the stream length apart from the vector, since a reused buffer can be longer than the
// stream in it. expected_bytes must be at least the decompressed size, or uncompress reports an
// error. A shorter result is trimmed, so the caller's comparison then fails on length.
std::vector<unsigned char> inflate_all(const std::vector<unsigned char>& stream, size_t stream_bytes,
                                       size_t expected_bytes) {
  std::vector<unsigned char> out(expected_bytes);
  uLongf out_len = out.size();
  EXPECT_EQ(uncompress(out.data(), &out_len, stream.data(), stream_bytes), Z_OK);
  out.resize(out_len);
  return out;
}

TEST(Compression, InputFromTheSeed) {
  // Byte i is the low byte of seed + i. A seed above 255 shows the wrap: 0xFF is followed by 0x00,
  // and at 300 the sum 811 leaves 43.
  std::vector<unsigned char> input = compression_input(0x1FF);
  ASSERT_EQ(input.size(), 1u << 20);
  EXPECT_EQ(input[0], 0xFF);
  EXPECT_EQ(input[1], 0x00);
  EXPECT_EQ(input[300], (0x1FF + 300) % 256);
}

TEST(Compression, ZlibStreamsRoundTripAndReuseTheBuffer) {
  // Incompressible input makes the output buffer grow several times.
  std::vector<unsigned char> noise(1 << 20);
  uint64_t s = 42;
  for (unsigned char& b : noise) b = static_cast<unsigned char>(s = xorshift_step(s));
  std::vector<unsigned char> out;
  size_t out_bytes = 0;
  deflate_level1(noise, out, out_bytes);
  // Deflate cannot shrink noise, and its framing makes the stream longer than the input.
  ASSERT_GT(out_bytes, noise.size());
  EXPECT_EQ(out[0], 0x78);  // zlib header, fastest level
  EXPECT_EQ(out[1], 0x01);
  EXPECT_EQ(inflate_all(out, out_bytes, noise.size()), noise);

  const std::vector<unsigned char> input = compression_input(7);
  // Writes a far shorter stream into the buffer that held the noise, so out_bytes, not the size of
  // the vector, marks its end.
  deflate_level1(input, out, out_bytes);
  EXPECT_LT(out_bytes, input.size() / 10);
  EXPECT_EQ(inflate_all(out, out_bytes, input.size()), input);
}

TEST(CpuPack, ShortWindowsFillEveryKernel) {
  CpuPackConfig config;
  config.window_seconds = 0.002;
  CpuPack pack = measure_cpu_pack(seed_hash("pack"), config);
  for (const KernelStat* k : {&pack.integer_stat, &pack.compression_stat, &pack.aes_stat, &pack.sha_stat}) {
    EXPECT_GT(k->median, 0.0);
    EXPECT_GT(k->seconds, 0.0);
  }
  EXPECT_DOUBLE_EQ(pack.aes_gbs, pack.aes_stat.median / 1e9);
  EXPECT_DOUBLE_EQ(pack.sha_mbs, pack.sha_stat.median / 1e6);
  EXPECT_TRUE(pack.outputs_verified);
  for (const std::string* hash : {&pack.integer_hash, &pack.compression_hash, &pack.aes_hash, &pack.sha_hash}) {
    EXPECT_EQ(hash->size(), 64u);
  }
  EXPECT_NE(pack.aes_hash, pack.sha_hash);
}

// The four output hashes recomputed from their rules, with the crypto and
// compression libraries called directly. A clock that steps 1/8 s at every
// reading fixes each 1 s window at four operations (the window reads the
// clock before and after each one).
TEST(CpuPack, OutputHashesForAFixedNumberOfOperations) {
  using hv::testing::ReferenceSha256;
  constexpr uint64_t h = 0x0123456789ABCDEFull;
  // Three windows of four operations. Two clock readings per operation make 8 steps of 0.125 s,
  // which fill the 1 s window. One step of each pair falls inside the operation, so the seconds
  // add up to 12 x 0.125 = 1.5.
  constexpr int kOperations = 3 * 4;
  CpuPackConfig config;
  config.window_seconds = 1.0;
  config.clock = hv::testing::stepping_clock(0.125);
  const CpuPack pack = measure_cpu_pack(h, config);
  for (const KernelStat* k : {&pack.integer_stat, &pack.compression_stat, &pack.aes_stat, &pack.sha_stat}) {
    EXPECT_DOUBLE_EQ(k->seconds, kOperations * 0.125);  // one step of operation time each
  }

  ReferenceSha256 integer;
  uint64_t x = h;
  // The state x runs on from one operation to the next, and its value after each 250,000 steps
  // goes into the hash as little-endian bytes.
  for (int op = 0; op < kOperations; ++op) {
    for (int i = 0; i < 250'000; ++i) x = hv::testing::reference_xorshift(x);
    integer.feed_u64_le(x);
  }
  // The seed is combined with the hex text of the digest, not with its raw bytes. The other three
  // hashes are finished in the same way.
  EXPECT_EQ(pack.integer_hash, hv::testing::reference_seeded_hash(h, integer.hex()));

  std::vector<unsigned char> input(1 << 20);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<unsigned char>(h + i);
  std::vector<unsigned char> stream(compressBound(input.size()));
  // Holds the capacity of the buffer on the way in and the length of the stream on the way out.
  uLongf stream_bytes = stream.size();
  ASSERT_EQ(compress2(stream.data(), &stream_bytes, input.data(), input.size(), 1), Z_OK);
  ReferenceSha256 compression;
  // The input never changes and zlib gives the same stream for it each time, so one stream fed
  // twelve times stands for twelve operations.
  for (int op = 0; op < kOperations; ++op) compression.feed(stream.data(), stream_bytes);
  EXPECT_EQ(pack.compression_hash, hv::testing::reference_seeded_hash(h, compression.hex()));

  unsigned char key[32];
  unsigned char h_le[8];
  // The key is the SHA-256 digest of the seed's 8 little-endian bytes; its 32 bytes are just the
  // length AES-256 needs.
  for (int i = 0; i < 8; ++i) h_le[i] = static_cast<unsigned char>(h >> (8 * i));
  ASSERT_EQ(EVP_Digest(h_le, 8, key, nullptr, EVP_sha256(), nullptr), 1);
  const std::vector<unsigned char> plaintext(65536, 0x5A);
  ReferenceSha256 aes;
  for (int op = 0; op < kOperations; ++op) {
    unsigned char nonce[12] = {};
    // The seed plus the operation number fills the first 8 bytes and the last 4 stay zero. The
    // nonce thus changes each time, and the output differs although key and plaintext do not.
    for (int i = 0; i < 8; ++i) nonce[i] = static_cast<unsigned char>((h + op) >> (8 * i));
    std::vector<unsigned char> sealed(65536 + 16);
    int len = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce), 1);
    ASSERT_EQ(EVP_EncryptUpdate(ctx, sealed.data(), &len, plaintext.data(), 65536), 1);
    ASSERT_EQ(EVP_EncryptFinal_ex(ctx, sealed.data() + len, &len), 1);
    // The tag can be read only after the final call. It is placed behind the 65536 bytes of
    // ciphertext, and both are hashed together.
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + 65536), 1);
    EVP_CIPHER_CTX_free(ctx);
    aes.feed(sealed.data(), sealed.size());
  }
  EXPECT_EQ(pack.aes_hash, hv::testing::reference_seeded_hash(h, aes.hex()));

  unsigned char digest[32];
  const std::string sha_input(32 << 20, '\x3C');
  ASSERT_EQ(EVP_Digest(sha_input.data(), sha_input.size(), digest, nullptr, EVP_sha256(), nullptr), 1);
  ReferenceSha256 sha;
  for (int op = 0; op < kOperations; ++op) sha.feed(digest, 32);
  EXPECT_EQ(pack.sha_hash, hv::testing::reference_seeded_hash(h, sha.hex()));
}

TEST(CpuPack, TaskTextLeavesCompressionOut) {
  CpuPack pack;
  pack.integer_mops = 1234.56;
  // Set to a value of its own so that a compression figure would show up in the text if it were
  // printed.
  pack.compression_mbs = 999;
  pack.aes_gbs = 3.26;
  pack.sha_mbs = 1999.6;
  EXPECT_EQ(cpu_pack_detail(pack), "1235 Mops integer, 3.3 GB/s AES, 2000 MB/s SHA");
}

}  // namespace
}  // namespace hv
