#include "bench/memory/ram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "core/aligned_buffer.h"

namespace hv {
namespace {

// 37 is odd, so the byte values pass through all 256 before repeating: v[0] is 11, v[1] is 48 and
// v[7] is 270 - 256 = 14.
std::vector<std::byte> pattern_bytes(size_t n) {
  std::vector<std::byte> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<std::byte>(i * 37 + 11);
  return v;
}

uint64_t word_at(const std::vector<std::byte>& v, size_t w) {
  uint64_t x;
  std::memcpy(&x, v.data() + w * 8, 8);
  return x;
}

TEST(ReadPass, XorAndSumOfWholeWordsInEveryForm) {
  for (size_t len : {0, 7, 8, 15, 63, 64, 72, 127, 128, 129, 1000, 4096 + 56}) {
    const std::vector<std::byte> v = pattern_bytes(len);
    uint64_t xor_of = 0;
    uint64_t sum_of = 0;
    for (size_t w = 0; w < len / 8; ++w) {
      xor_of ^= word_at(v, w);
      sum_of += word_at(v, w);
    }
    EXPECT_EQ(read_pass_portable(v), xor_of) << len;
    EXPECT_EQ(read_pass(v), xor_of) << len;
    EXPECT_EQ(sum_pass_portable(v), sum_of) << len;
    EXPECT_EQ(sum_pass(v), sum_of) << len;
    if (cpu_has_avx2()) {
      EXPECT_EQ(read_pass_avx2(v), xor_of) << len;
      EXPECT_EQ(sum_pass_avx2(v), sum_of) << len;
    }
  }
}

TEST(ReadPass, TrailingBytesAreNotRead) {
  std::vector<std::byte> v = pattern_bytes(77);
  const uint64_t before = read_pass(v);
  const uint64_t sum_before = sum_pass(v);
  for (size_t i = 72; i < 77; ++i) v[i] = std::byte{0xFF};
  EXPECT_EQ(read_pass(v), before);
  EXPECT_EQ(sum_pass(v), sum_before);
  if (cpu_has_avx2()) {
    EXPECT_EQ(read_pass_avx2(v), before);
    EXPECT_EQ(sum_pass_avx2(v), sum_before);
  }
}

TEST(WritePass, ChunkPatternAndTrailingWord) {
  const uint64_t a = 0x1122334455667788ull;
  const uint64_t c1 = a ^ 0x9E3779B97F4A7C15ull;
  const uint64_t c2 = a + 0x0123456789ABCDEFull;
  std::vector<std::byte> v(75, std::byte{0xEE});
  write_pass(v, a);
  const uint64_t expected[9] = {a, c1, c2, ~a, a, c1, c2, ~a, a};
  for (size_t w = 0; w < 9; ++w) EXPECT_EQ(word_at(v, w), expected[w]) << w;
  for (size_t i = 72; i < 75; ++i) EXPECT_EQ(v[i], std::byte{0xEE});  // not a whole word

  // A whole chunk XORs to zero, so a read pass sees only the trailing word.
  EXPECT_EQ(read_pass(v), a);
}

TEST(WritePass, EveryFormWritesTheSameBytes) {
  using Pass = void (*)(std::span<std::byte>, uint64_t);
  std::vector<std::pair<const char*, Pass>> forms = {{"portable", write_pass_portable}, {"chosen", write_pass}};
  if (cpu_has_avx2()) forms.emplace_back("avx2", write_pass_avx2);
  const uint64_t a = 0xFEDCBA9876543210ull;
  const uint64_t c1 = a ^ 0x9E3779B97F4A7C15ull;
  const uint64_t c2 = a + 0x0123456789ABCDEFull;
  for (size_t len : {0, 7, 8, 63, 64, 72, 127, 128, 200, 4096 + 56}) {
    // One byte in front, so that no form may count on an aligned start.
    // Whole chunks take the pattern, the whole words after them the seed.
    const uint64_t chunk[8] = {a, c1, c2, ~a, a, c1, c2, ~a};
    std::vector<std::byte> expected(len + 1, std::byte{0xEE});
    for (size_t w = 0; w < len / 8; ++w) {
      // For len 200 there are 25 words: 200 / 64 * 8 = 24 take the pattern, and word 24 takes the
      // seed.
      const uint64_t v = w < len / 64 * 8 ? chunk[w % 8] : a;
      std::memcpy(expected.data() + 1 + w * 8, &v, 8);
    }
    for (const auto& [name, pass] : forms) {
      std::vector<std::byte> out(len + 1, std::byte{0xEE});
      // The front byte and the len % 8 bytes at the end stay 0xEE in expected, so a write outside
      // the whole words shows as a difference.
      pass(std::span(out).subspan(1), a);
      EXPECT_EQ(out, expected) << name << " " << len;
    }
  }
}

TEST(Ram, SmallBuffersGiveTheFixedChecksum) {
  RamConfig config;
  config.bytes = 1 << 20;
  MemoryResult m = measure_ram(config);
  EXPECT_EQ(m.bytes, 1u << 20);
  // The read passes XOR to 0; D's first word after the copies is S's seed.
  EXPECT_EQ(m.checksum, 0x9E3779B97F4A7C15ull);
  for (const Bandwidth* b : {&m.read, &m.write, &m.copy}) {
    EXPECT_GT(b->sustained, 0.0);
    EXPECT_GE(b->peak, b->sustained);
    EXPECT_GE(b->spread, 0.0);
  }
}

TEST(Ram, ExhaustedHeapReportsTheRequestedSize) {
  RamConfig config;
  config.bytes = 1ull << 62;
  try {
    measure_ram(config);
    // FAIL() returns from the test rather than throwing, so the handler below cannot swallow it.
    FAIL() << "the allocation cannot succeed";
  } catch (const AllocationFailure& e) {
    EXPECT_EQ(e.bytes(), 1ull << 62);
    EXPECT_STREQ(e.what(), "allocation of 4611686018427387904 bytes failed");
  }
}

TEST(Ram, TaskText) {
  MemoryResult m;
  // Rounded to one decimal: 14.06 gives 14.1 and 18.97 gives 19.0.
  m.read.sustained = 21.34;
  m.write.sustained = 14.06;
  m.copy.sustained = 18.97;
  EXPECT_EQ(ram_detail(m), "21.3 GB/s read, 14.1 write, 19.0 copy");
}

}  // namespace
}  // namespace hv
