#pragma once
// The seed-only part of the inference proxies: the two 64 x 64 matrices drawn
// from the seed hash, their reference products and the two output hashes made
// from them. The measurement and the results server, which recomputes the
// hashes to check an upload against the seed it issued, share this code.

#include <cstdint>
#include <string>
#include <vector>

namespace hv {

inline constexpr size_t kMatrixOrder = 64;
inline constexpr size_t kMatrixEntries = kMatrixOrder * kMatrixOrder;

// Row-major: element (r, c) at r * 64 + c.
struct InferenceMatrices {
  std::vector<int8_t> a, b;   // -8 .. 8
  std::vector<float> af, bf;  // a and b times 0.125
};

// Drawn from h XOR the inference mask, alternating between A and B.
InferenceMatrices inference_matrices(uint64_t h);
std::vector<int32_t> reference_int_product(const InferenceMatrices& m);
// Each product rounded to float and added to a float accumulator in k order.
std::vector<float> reference_float_product(const InferenceMatrices& m);

// The trails of the reference products: 4,096 little-endian 32-bit values.
std::string int_product_digest(const std::vector<int32_t>& product);
std::string float_product_digest(const std::vector<float>& product);

// "inferenceInt8" and "inferenceFp16" of the output hash list.
struct InferenceHashes {
  std::string int8_hash;
  std::string fp16_hash;
};
InferenceHashes inference_hashes(uint64_t h);

}  // namespace hv
