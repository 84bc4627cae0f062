// How much the CPU, memory and disk figures move from one run to the next on
// one machine in one sitting: each standard measurement is repeated for a
// number of rounds, every figure the comparison reads is collected from the
// run document of each round, and its run-to-run spread is printed beside the
// spread of its own passes. The comparison's noise floors (one per kind of
// figure) are set from this table: the median run-to-run spread of the
// kind's figures, rounded up (the widest is printed too).
//
//   nice build/benchmarks/repeatability [rounds] [sustained MiB]
//
// The disk's sustained write is 8 GiB in the standard run; a smaller size
// keeps a measurement on a shared machine short. HV_SCRATCH_DIR chooses the
// disk's folder as in the program.

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/cpu/cpu_pack.h"
#include "bench/cpu/inference.h"
#include "bench/memory/latency.h"
#include "compare/comparison.h"
#include "core/hashes.h"
#include "core/stats.h"
#include "standard_rounds.h"

using namespace hv;
using namespace hv::bench;

namespace {

RunReport one_round(const SuiteConfig& config, const std::string& seed_text) {
  ProgressReporter reporter([](const ProgressEvent&) {});
  const uint64_t h = seed_hash(seed_text);
  RunReport r = measure_standard_steps(reporter, config, seed_text);
  r.expanded.memory = measure_memory_detail(h, r.memory, config.latency);
  r.expanded.cpu_pack = measure_cpu_pack(h, config.cpu_pack);
  r.expanded.inference = measure_inference(h, config.inference);
  r.expanded.cache_latency = measure_cache_sweep(h, config.latency);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_round_options({argv + 1, argv + argc}, 5, 2, 0);
  if (!options) {
    std::fprintf(stderr, "repeatability: %s\nusage: repeatability [rounds] [sustained MiB]\n", options.error().c_str());
    return 2;
  }
  const int rounds = options->rounds;

  std::vector<RunFigures> runs;
  for (int round = 0; round < rounds; ++round) {
    std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
    auto figures = document_figures(one_round(options->config, fmt::format("repeatability-{}", round)));
    if (!figures) {
      std::fprintf(stderr, "%s\n", figures.error().c_str());
      return 1;
    }
    runs.push_back(std::move(*figures));
  }

  std::map<FigureKind, std::vector<double>> spreads;
  fmt::print("{:<34} {:>12} {:>10} {:>10} {:>10}  {}\n", "figure", "median", "run-run %", "passes %", "floor %",
             "kind");
  for (const FigureSeries& s : collect_series(runs)) {
    if (s.values.size() < 2) continue;
    const double spread = range_percent(s.values);
    spreads[s.figure.kind].push_back(spread);
    fmt::print("{:<34} {:>12.4g} {:>10.1f} {:>10.1f} {:>10.1f}  {}\n", s.figure.label, median(s.values), spread,
               median(s.pass_spreads), noise_floor_percent(s.figure.kind), kind_name(s.figure.kind));
  }
  fmt::print("\nrun-to-run spread per kind over {} rounds: median and widest\n", rounds);
  for (const auto& [kind, kind_spreads] : spreads) {
    fmt::print("  {:<8} {:>6.1f} % {:>6.1f} %  (floor in the code: {:.1f} %)\n", kind_name(kind), median(kind_spreads),
               *std::max_element(kind_spreads.begin(), kind_spreads.end()), noise_floor_percent(kind));
  }
  return 0;
}
