// Runs our own measurements on their own, one figure per line, so that they
// can be interleaved with the reference programs in one sitting.
#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "bench/cpu/cpu_pack.h"
#include "bench/memory/latency.h"
#include "bench/memory/ram.h"
#include "core/hashes.h"

using namespace hv;

// The first argument picks one measurement, whose figures go to stdout with status 0. Without an
// argument the name is empty, matches no branch and ends in the usage text on stderr with status
// 2, so a calling script can tell a mistyped name from a result.
int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  if (what == "ram") {
    MemoryResult m = measure_ram(RamConfig{});
    fmt::print("ours ram read {:.2f} write {:.2f} copy {:.2f} GB/s (copy counts read+write)\n", m.read.sustained,
               m.write.sustained, m.copy.sustained);
  } else if (what == "pack") {
    CpuPackConfig config;
    if (argc > 2) config.window_seconds = std::atof(argv[2]);
    CpuPack p = measure_cpu_pack(seed_hash("reference comparison"), config);
    fmt::print("ours aes-256-gcm {:.3f} GB/s  sha256 {:.1f} MB/s  deflate1 {:.1f} MB/s  integer {:.1f} Mops\n", p.aes_gbs,
               p.sha_mbs, p.compression_mbs, p.integer_mops);
  } else if (what == "chase") {
    LatencyConfig c;
    // A single rung of 256 * 1,048,576 = 268,435,456 bytes, the size ref_chase.cpp walks, so the
    // two latencies compare; the print below reads entry 0 alone.
    c.ladder_bytes = {256ull << 20};
    c.tiers.clear();
    DataTrail trail;
    std::vector<LatencyPoint> ladder = measure_latency_ladder(seed_hash("reference comparison"), trail, c);
    fmt::print("ours ladder 256 MiB {:.1f} ns\n", ladder.at(0).latency_ns);
  } else {
    fmt::print(stderr, "usage: ours ram|pack [window seconds]|chase\n");
    return 2;
  }
  return 0;
}
