#include "bench/cpu/cpu_pack.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/hashes.h"
#include "core/seed.h"

namespace hv {
namespace {

std::vector<unsigned char> inflate_all(const std::vector<unsigned char>& stream, size_t stream_bytes,
                                       size_t expected_bytes) {
  std::vector<unsigned char> out(expected_bytes);
  uLongf out_len = out.size();
  EXPECT_EQ(uncompress(out.data(), &out_len, stream.data(), stream_bytes), Z_OK);
  out.resize(out_len);
  return out;
}

TEST(Compression, InputFromTheSeed) {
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
  ASSERT_GT(out_bytes, noise.size());
  EXPECT_EQ(out[0], 0x78);  // zlib header, fastest level
  EXPECT_EQ(out[1], 0x01);
  EXPECT_EQ(inflate_all(out, out_bytes, noise.size()), noise);

  const std::vector<unsigned char> input = compression_input(7);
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

TEST(CpuPack, TaskTextLeavesCompressionOut) {
  CpuPack pack;
  pack.integer_mops = 1234.56;
  pack.compression_mbs = 999;
  pack.aes_gbs = 3.26;
  pack.sha_mbs = 1999.6;
  EXPECT_EQ(cpu_pack_detail(pack), "1235 Mops integer, 3.3 GB/s AES, 2000 MB/s SHA");
}

}  // namespace
}  // namespace hv
