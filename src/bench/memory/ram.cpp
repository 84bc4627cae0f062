#include "bench/memory/ram.h"

#include <fmt/format.h>
#include <immintrin.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/cpu/barrier.h"
#include "core/aligned_buffer.h"
#include "core/stats.h"

namespace hv {
namespace {

using Clock = std::chrono::steady_clock;

// memcpy makes the load valid for any alignment and compiles to a plain 8-byte move.
uint64_t load_word(const std::byte* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

void store_word(std::byte* p, uint64_t v) { std::memcpy(p, &v, 8); }

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

}  // namespace

bool cpu_has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

namespace {

// What a pass folds its words with: XOR for the read pass, a wrapping sum
// for the check. Both are order-free, so every form of a fold agrees.
enum class Fold { Xor, Sum };

template <Fold F>
uint64_t fold(uint64_t x, uint64_t y) {
  return F == Fold::Xor ? x ^ y : x + y;
}

template <Fold F>
uint64_t fold_portable(std::span<const std::byte> buffer) {
  const std::byte* p = buffer.data();
  const size_t len = buffer.size();
  uint64_t acc[8] = {};
  size_t i = 0;
  for (; i + 64 <= len; i += 64) {
    for (size_t w = 0; w < 8; ++w) acc[w] = fold<F>(acc[w], load_word(p + i + w * 8));
  }
  for (; i + 8 <= len; i += 8) acc[0] = fold<F>(acc[0], load_word(p + i));
  uint64_t x = 0;
  for (uint64_t a : acc) x = fold<F>(x, a);
  return x;
}

template <Fold F>
__attribute__((target("avx2"), always_inline)) inline __m256i fold_lanes(__m256i x, __m256i y) {
  if constexpr (F == Fold::Xor) {
    return _mm256_xor_si256(x, y);
  } else {
    return _mm256_add_epi64(x, y);
  }
}

template <Fold F>
__attribute__((target("avx2"))) uint64_t fold_avx2(std::span<const std::byte> buffer) {
  const std::byte* p = buffer.data();
  const size_t len = buffer.size();
  __m256i acc0 = _mm256_setzero_si256();
  __m256i acc1 = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 128 <= len; i += 128) {
    acc0 = fold_lanes<F>(acc0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
    acc1 = fold_lanes<F>(acc1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)));
    acc0 = fold_lanes<F>(acc0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 64)));
    acc1 = fold_lanes<F>(acc1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 96)));
  }
  uint64_t scalar = 0;
  for (; i + 8 <= len; i += 8) scalar = fold<F>(scalar, load_word(p + i));
  const __m256i acc = fold_lanes<F>(acc0, acc1);
  uint64_t x = scalar;
  x = fold<F>(x, uint64_t(_mm256_extract_epi64(acc, 0)));
  x = fold<F>(x, uint64_t(_mm256_extract_epi64(acc, 1)));
  x = fold<F>(x, uint64_t(_mm256_extract_epi64(acc, 2)));
  return fold<F>(x, uint64_t(_mm256_extract_epi64(acc, 3)));
}

}  // namespace

uint64_t read_pass_portable(std::span<const std::byte> buffer) { return fold_portable<Fold::Xor>(buffer); }
uint64_t read_pass_avx2(std::span<const std::byte> buffer) { return fold_avx2<Fold::Xor>(buffer); }

uint64_t read_pass(std::span<const std::byte> buffer) {
  return cpu_has_avx2() ? read_pass_avx2(buffer) : read_pass_portable(buffer);
}

uint64_t sum_pass_portable(std::span<const std::byte> buffer) { return fold_portable<Fold::Sum>(buffer); }
uint64_t sum_pass_avx2(std::span<const std::byte> buffer) { return fold_avx2<Fold::Sum>(buffer); }

// Chosen like the read pass, so that checking a pass costs no more than
// reading it.
uint64_t sum_pass(std::span<const std::byte> buffer) {
  return cpu_has_avx2() ? sum_pass_avx2(buffer) : sum_pass_portable(buffer);
}

void write_pass_portable(std::span<std::byte> buffer, uint64_t a) {
  const uint64_t c1 = a ^ 0x9E3779B97F4A7C15ull;
  const uint64_t c2 = a + 0x0123456789ABCDEFull;
  const uint64_t chunk[8] = {a, c1, c2, ~a, a, c1, c2, ~a};
  std::byte* p = buffer.data();
  const size_t len = buffer.size();
  size_t i = 0;
  for (; i + 64 <= len; i += 64) std::memcpy(p + i, chunk, 64);
  // With 100 bytes, one chunk fills the first 64, four words reach byte 96, and the last 4 bytes
  // keep their old content.
  for (; i + 8 <= len; i += 8) store_word(p + i, a);
}

// The chunk's two halves are the same four words, so one 256-bit register
// holds the whole pattern and every store is a full 32 bytes.
__attribute__((target("avx2"))) void write_pass_avx2(std::span<std::byte> buffer, uint64_t a) {
  const uint64_t c1 = a ^ 0x9E3779B97F4A7C15ull;
  const uint64_t c2 = a + 0x0123456789ABCDEFull;
  // _mm256_set_epi64x takes the highest lane first.
  const __m256i half = _mm256_set_epi64x(int64_t(~a), int64_t(c2), int64_t(c1), int64_t(a));
  std::byte* p = buffer.data();
  const size_t len = buffer.size();
  size_t i = 0;
  for (; i + 64 <= len; i += 64) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), half);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i + 32), half);
  }
  for (; i + 8 <= len; i += 8) store_word(p + i, a);
}

void write_pass(std::span<std::byte> buffer, uint64_t a) {
  if (cpu_has_avx2()) {
    write_pass_avx2(buffer, a);
  } else {
    write_pass_portable(buffer, a);
  }
}

MemoryResult measure_ram(const RamConfig& config) {
  const size_t len = config.bytes;
  AlignedBuffer s(len);
  AlignedBuffer d(len);

  // Writing every byte makes the system back both buffers with real pages now, so page faults do
  // not land in the timed passes.
  std::memset(s.data(), 0x5A, len);
  std::memset(d.data(), 0xA5, len);
  write_pass(s.bytes(), 0x9E3779B97F4A7C15ull);
  write_pass(d.bytes(), 0x0123456789ABCDEFull);
  // One untimed read, write and copy. The copy also leaves d equal to s.
  keep_alive(read_pass(s.bytes()));
  write_pass(d.bytes(), 1);
  std::memcpy(d.data(), s.data(), len);
  keep_alive(d.data());

  std::vector<double> read_times, write_times, copy_times;
  read_times.reserve(config.passes);
  write_times.reserve(config.passes);
  copy_times.reserve(config.passes);
  uint64_t checksum = 0;
  for (int k = 0; k < config.passes; ++k) {
    const auto t0 = Clock::now();
    const uint64_t r = read_pass(s.bytes());
    read_times.push_back(seconds_since(t0));
    // The source never changes, so each pass gives the same value. If the length is a multiple of
    // 64 that value is 0, because every chunk holds its four words twice.
    checksum ^= r;
  }
  keep_alive(checksum);
  for (int k = 0; k < config.passes; ++k) {
    const auto t0 = Clock::now();
    // Each pass writes a different value, so no pass repeats the bytes of the one before.
    write_pass(d.bytes(), 0xABCDEF0123456789ull + uint64_t(k));
    // Marks the buffer as used before the clock is read, so the stores count as needed work within
    // the timed span.
    keep_alive(d.data());
    write_times.push_back(seconds_since(t0));
  }
  for (int k = 0; k < config.passes; ++k) {
    const auto t0 = Clock::now();
    std::memcpy(d.data(), s.data(), len);
    keep_alive(d.data());
    copy_times.push_back(seconds_since(t0));
  }
  // After the copies, d starts with the first word of s. At the default size the reads contribute
  // 0, so the checksum is 0x9E3779B97F4A7C15. A buffer shorter than one word has nothing to load.
  checksum ^= len >= 8 ? load_word(d.data()) : 0;

  MemoryResult m;
  m.bytes = len;
  m.read = bandwidth_from_times(double(len), trim_samples(read_times), 1.0);
  m.write = bandwidth_from_times(double(len), trim_samples(write_times), 1.0);
  // The factor is 2.0 because a copy both loads and stores each byte, while the other two patterns
  // move it once.
  m.copy = bandwidth_from_times(double(len), trim_samples(copy_times), 2.0);
  m.checksum = checksum;
  return m;
}

std::string ram_detail(const MemoryResult& m) {
  return fmt::format("{:.1f} GB/s read, {:.1f} write, {:.1f} copy", m.read.sustained, m.write.sustained,
                     m.copy.sustained);
}

}  // namespace hv
