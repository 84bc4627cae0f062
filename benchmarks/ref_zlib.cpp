// A plain compress2 loop at level 1 over the same 1 MiB input as the
// compression kernel (byte i = (h + i) mod 256), three windows (1.7 s unless
// given). The heap is told not to hand the compressor's freed state back to
// the system after every call: alone in a process, glibc would otherwise trim
// it and every call would fault its 256 KiB back in.
#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  const double window = argc > 1 ? std::atof(argv[1]) : 1.7;
  if (argc > 2) mallopt(M_TRIM_THRESHOLD, 64 << 20);
  std::vector<unsigned char> in(1 << 20);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<unsigned char>((0x5A + i) & 0xFF);
  std::vector<unsigned char> out(compressBound(in.size()));
  std::vector<double> rates;
  for (int w = 0; w < 3; ++w) {
    auto t0 = std::chrono::steady_clock::now();
    double amount = 0, t = 0;
    while ((t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()) < window) {
      uLongf len = out.size();
      compress2(out.data(), &len, in.data(), in.size(), 1);
      amount += in.size();
    }
    rates.push_back(amount / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(rates.begin(), rates.end());
  std::printf("ref  compress2 level 1%s %.1f MB/s\n", argc > 2 ? " (no heap trim)" : "", rates[1] / 1e6);
  return 0;
}
