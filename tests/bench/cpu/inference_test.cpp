/*
 * Checks two matrix products, one in integers and one in scaled floats, against a table of fixed
 * values. A seed text is hashed to a number, the number yields the matrices, and the products,
 * sums and output hashes follow from them. The float matrices are the integer ones times 1/8, so
 * both paths can be compared exactly, without a tolerance.
 */
#include "bench/cpu/inference.h"

#include <gtest/gtest.h>

#include <string>

#include "core/hashes.h"

namespace hv {
namespace {

// Expected values computed independently from the definitions, with the
// default challenge settings.
struct SeedCase {
  std::string seed_text;
  // The leading entries of each matrix; first and last below are the two end entries of the
  // integer product.
  std::vector<int> a_head, b_head;
  int32_t first, last;
  const char* int8_hash;
  const char* fp16_hash;
};

const SeedCase kCases[] = {
    {"", {-5, 2, 2, -3, 3, 5}, {-1, 3, -3, 2, -1, 8}, -34, 26,
     "797cecb30d21a4d96e193df8fef0488c3d2cc8940eb58704226dc019d420a40a",
     "4d0c3448d8b02f71e71a565d3bef9edb95f693683cbb17324a6543a97379548a"},
    {std::string(64, 'a'), {-3, 4, 2, -1, -3, 0}, {6, 1, 5, 3, -3, 8}, -65, 98,
     "bef1a49f2a25560f9022e6fe1f4fe4fea12196d5e01300811c23d1ab9b281787",
     "567d68a88ae8fd9f02f1c52c50c3d296c3eef11b3ed2d4ce3facf8dbd4a3c158"},
};

TEST(Inference, MatricesAndProductsFromTheSeed) {
  for (const SeedCase& c : kCases) {
    const uint64_t h = seed_hash(c.seed_text);
    const InferenceMatrices m = inference_matrices(h);
    for (size_t i = 0; i < c.a_head.size(); ++i) {
      EXPECT_EQ(m.a[i], c.a_head[i]) << i;
      EXPECT_EQ(m.b[i], c.b_head[i]) << i;
    }
    for (size_t i = 0; i < kMatrixEntries; ++i) {
      ASSERT_GE(m.a[i], -8);
      ASSERT_LE(m.a[i], 8);
      // 0.125 is a power of two, so scaling these small integers loses nothing and plain equality
      // is right.
      ASSERT_EQ(m.af[i], m.a[i] * 0.125f);
      ASSERT_EQ(m.bf[i], m.b[i] * 0.125f);
    }
    const std::vector<int32_t> ip = reference_int_product(m);
    const std::vector<float> fp = reference_float_product(m);
    EXPECT_EQ(ip.front(), c.first);
    EXPECT_EQ(ip.back(), c.last);
    int64_t total = 0;
    for (size_t i = 0; i < kMatrixEntries; ++i) {
      // Entries reach at most 8 in size and one product at most 64, so 4096 is the limit for a sum
      // of 64 products.
      ASSERT_LE(std::abs(ip[i]), 4096);
      ASSERT_EQ(fp[i], float(ip[i]) / 64.0f);  // exact: multiples of 1/64
      total += ip[i];
    }
    // The timed operations perform every multiply-add of the product.
    EXPECT_EQ(int8_product_sum(m.a.data(), m.b.data()), total);
    EXPECT_EQ(fp16_proxy_product_sum(m.af.data(), m.bf.data()), double(total) / 64.0);
  }
}

TEST(Inference, HashesAreTheSameOnEveryRun) {
  InferenceConfig config;
  // How many operations fit into this window varies, but the hashes must not depend on it, unlike
  // those of the CPU pack.
  config.window_seconds = 0.002;
  for (const SeedCase& c : kCases) {
    InferenceProxies x = measure_inference(seed_hash(c.seed_text), config);
    EXPECT_EQ(x.int8_hash, c.int8_hash);
    EXPECT_EQ(x.fp16_hash, c.fp16_hash);
    EXPECT_GT(x.int8_gops, 0.0);
    EXPECT_DOUBLE_EQ(x.fp16_gops, x.fp16_stat.median / 1e9);
    // Zero and not merely small: multiples of 1/64 in this range are exact in floating point, so
    // an error would mean a wrong product.
    EXPECT_EQ(x.int8_mae, 0.0);
    EXPECT_EQ(x.fp16_mae, 0.0);
    EXPECT_TRUE(x.tolerance_ok);
  }
}

TEST(Inference, TaskText) {
  InferenceProxies x;
  x.int8_gops = 2.46;
  x.fp16_gops = 0.94;
  EXPECT_EQ(inference_detail(x), "2.5 GOPS INT8, 0.9 GOPS FP16");
}

}  // namespace
}  // namespace hv
