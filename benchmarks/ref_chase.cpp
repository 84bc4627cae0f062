// An independent dependent-load chase over 256 MiB: a pointer ring in a
// random single-cycle order from the standard library's generator.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

int main() {
  const size_t bytes = 256u << 20;
  const size_t m = bytes / sizeof(void*);
  void** ring = static_cast<void**>(std::malloc(bytes));
  std::vector<size_t> order(m);
  for (size_t i = 0; i < m; ++i) order[i] = i;
  std::mt19937_64 rng(20240611);
  for (size_t i = m - 1; i > 0; --i) std::swap(order[i], order[rng() % i]);
  // The modulo closes the ring, so any permutation gives one cycle through all m slots: order {2,
  // 0, 1} links 2 to 0, 0 to 1 and 1 to 2.
  for (size_t i = 0; i < m; ++i) ring[order[i]] = &ring[order[(i + 1) % m]];
  std::vector<size_t>().swap(order);
  void** p = ring;
  for (size_t i = 0; i < 200000; ++i) p = static_cast<void**>(*p);
  const size_t steps = 2'000'000;
  for (int rep = 0; rep < 3; ++rep) {
    auto t0 = std::chrono::steady_clock::now();
    // Each address comes from the load before it, so the loads cannot overlap.
    for (size_t i = 0; i < steps; ++i) p = static_cast<void**>(*p);
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("ref  chase 256 MiB %.1f ns%s", t / steps * 1e9, rep == 2 ? "\n" : "  ");
  }
  // Using p keeps the compiler from dropping the loops; no ring entry is null, so the status is 0.
  return p == nullptr;
}
