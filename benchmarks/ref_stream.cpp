// Minimal single-thread streaming loops over two 256 MiB buffers: the
// reference for the RAM figures. Built with -O2 -mavx2 for this machine.
#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

static double median5of7(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  double s = 0;
  for (int i = 1; i < 6; ++i) s += t[i];
  return s / 5;  // mean of the middle five, like the trimmed statistic
}

// Four independent accumulators, kept in registers.
__attribute__((noinline)) static long long read_sum(const unsigned char* a, size_t n) {
  __m256i x0 = _mm256_setzero_si256(), x1 = x0, x2 = x0, x3 = x0;
  for (size_t i = 0; i < n; i += 128) {
    x0 = _mm256_add_epi64(x0, _mm256_load_si256((const __m256i*)(a + i)));
    x1 = _mm256_add_epi64(x1, _mm256_load_si256((const __m256i*)(a + i + 32)));
    x2 = _mm256_add_epi64(x2, _mm256_load_si256((const __m256i*)(a + i + 64)));
    x3 = _mm256_add_epi64(x3, _mm256_load_si256((const __m256i*)(a + i + 96)));
  }
  const __m256i x = _mm256_add_epi64(_mm256_add_epi64(x0, x1), _mm256_add_epi64(x2, x3));
  return _mm256_extract_epi64(x, 0) + _mm256_extract_epi64(x, 3);
}

int main() {
  const size_t n = 256u << 20;
  auto* a = static_cast<unsigned char*>(std::aligned_alloc(4096, n));
  auto* b = static_cast<unsigned char*>(std::aligned_alloc(4096, n));
  std::memset(a, 1, n);
  std::memset(b, 2, n);
  std::vector<double> tr, tw, tm, tc;
  long long acc = 0;
  for (int k = 0; k < 7; ++k) {
    double t0 = now();
    acc += read_sum(a, n);
    tr.push_back(now() - t0);
  }
  // The same words our write pass stores, pass for pass: on this machine a
  // store of mostly-zero bytes runs measurably faster than one of full words,
  // so a broadcast of the pass number would not be the same work.
  for (int k = 0; k < 7; ++k) {
    double t0 = now();
    const long long w = 0xABCDEF0123456789ll + k;
    const __m256i v = _mm256_set_epi64x(~w, w + 0x0123456789ABCDEFll, w ^ (long long)0x9E3779B97F4A7C15ull, w);
    for (size_t i = 0; i < n; i += 32) _mm256_store_si256((__m256i*)(b + i), v);
    asm volatile("" : : "r"(b) : "memory");
    tw.push_back(now() - t0);
  }
  for (int k = 0; k < 7; ++k) {
    double t0 = now();
    std::memset(b, k, n);
    asm volatile("" : : "r"(b) : "memory");
    tm.push_back(now() - t0);
  }
  for (int k = 0; k < 7; ++k) {
    double t0 = now();
    std::memcpy(b, a, n);
    asm volatile("" : : "r"(b) : "memory");
    tc.push_back(now() - t0);
  }
  long long sink = acc + b[12345];
  std::printf("ref  stream read %.2f store-loop %.2f memset %.2f memcpy %.2f GB/s (memcpy counts read+write) [%lld]\n",
              n / median5of7(tr) / 1e9, n / median5of7(tw) / 1e9, n / median5of7(tm) / 1e9,
              2.0 * n / median5of7(tc) / 1e9, sink & 1);
  return 0;
}
