/*
 * Derives two matrices from a seed hash, multiplies them once in integers and once in floats, and
 * hashes each product. Each product becomes 32-bit words, then little-endian bytes, then a digest
 * that is hashed again together with h. The draw order, the element order and the byte order all
 * feed the hashes, so changing one of them changes the results.
 */
#include "core/inference_reference.h"

#include <bit>
#include <new>

#include "core/aligned_buffer.h"
#include "core/challenge.h"
#include "core/hashes.h"
#include "core/seed.h"

namespace hv {
namespace {

// Reports a failed allocation with its size in bytes, which a plain bad_alloc does not carry.
// Elements start at zero.
template <class T>
std::vector<T> heap_vector(size_t n) {
  try {
    return std::vector<T>(n);
  } catch (const std::bad_alloc&) {
    throw AllocationFailure(n * sizeof(T));
  }
}

std::string digest_of_words(const std::vector<uint32_t>& words) {
  std::vector<std::byte> bytes = heap_vector<std::byte>(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i) {
    for (size_t k = 0; k < 4; ++k) bytes[i * 4 + k] = static_cast<std::byte>(words[i] >> (8 * k));
  }
  return sha256_hex(bytes);
}

}  // namespace

InferenceMatrices inference_matrices(uint64_t h) {
  InferenceMatrices m{heap_vector<int8_t>(kMatrixEntries), heap_vector<int8_t>(kMatrixEntries),
                      heap_vector<float>(kMatrixEntries), heap_vector<float>(kMatrixEntries)};
  uint64_t s = h ^ challenge::kInferenceMask;
  for (size_t i = 0; i < kMatrixEntries; ++i) {
    s = xorshift_step(s);
    // The remainder is 0..16, so subtracting 8 gives -8..8; s = 20 leaves 3 and stores -5.
    // Converting to int first keeps the subtraction from wrapping in unsigned arithmetic.
    m.a[i] = static_cast<int8_t>(int(s % 17) - 8);
    s = xorshift_step(s);
    m.b[i] = static_cast<int8_t>(int(s % 17) - 8);
    // 0.125 is a power of two, so the scaling is exact: -5 becomes -0.625.
    m.af[i] = static_cast<float>(m.a[i]) * 0.125f;
    m.bf[i] = static_cast<float>(m.b[i]) * 0.125f;
  }
  return m;
}

std::vector<int32_t> reference_int_product(const InferenceMatrices& m) {
  std::vector<int32_t> p = heap_vector<int32_t>(kMatrixEntries);
  for (size_t r = 0; r < kMatrixOrder; ++r) {
    for (size_t c = 0; c < kMatrixOrder; ++c) {
      int32_t sum = 0;
      // 64 terms of at most 8 * 8 stay within 4096 in magnitude, far inside int32_t.
      for (size_t k = 0; k < kMatrixOrder; ++k) sum += int32_t(m.a[r * 64 + k]) * int32_t(m.b[k * 64 + c]);
      p[r * 64 + c] = sum;
    }
  }
  return p;
}

std::vector<float> reference_float_product(const InferenceMatrices& m) {
  std::vector<float> p = heap_vector<float>(kMatrixEntries);
  for (size_t r = 0; r < kMatrixOrder; ++r) {
    for (size_t c = 0; c < kMatrixOrder; ++c) {
      float sum = 0.0f;
      // Every term is a multiple of 1/64 and the sum never exceeds 64 in magnitude, so float holds
      // each step exactly. An entry equals the integer product divided by 64.
      for (size_t k = 0; k < kMatrixOrder; ++k) sum += m.af[r * 64 + k] * m.bf[k * 64 + c];
      p[r * 64 + c] = sum;
    }
  }
  return p;
}

std::string int_product_digest(const std::vector<int32_t>& product) {
  // Negative entries convert modulo 2^32, keeping their two's complement bits: -1 becomes
  // 0xffffffff.
  std::vector<uint32_t> words(product.begin(), product.end());
  return digest_of_words(words);
}

std::string float_product_digest(const std::vector<float>& product) {
  std::vector<uint32_t> words;
  words.reserve(product.size());
  for (float f : product) words.push_back(std::bit_cast<uint32_t>(f));
  return digest_of_words(words);
}

InferenceHashes inference_hashes(uint64_t h) {
  const InferenceMatrices m = inference_matrices(h);
  return {seeded_trail_hash(h, int_product_digest(reference_int_product(m))),
          seeded_trail_hash(h, float_product_digest(reference_float_product(m)))};
}

}  // namespace hv
