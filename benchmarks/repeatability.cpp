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
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/cpu/cpu_pack.h"
#include "bench/cpu/inference.h"
#include "bench/memory/latency.h"
#include "compare/comparison.h"
#include "compare/run_figures.h"
#include "core/hashes.h"
#include "core/stats.h"
#include "facts/machine_facts.h"
#include "session/run_document.h"
#include "suite/steps.h"

using namespace hv;

namespace {

std::string_view kind_name(FigureKind k) {
  switch (k) {
    case FigureKind::cpu: return "cpu";
    case FigureKind::memory: return "memory";
    case FigureKind::latency: return "latency";
    case FigureKind::disk: return "disk";
    case FigureKind::gpu: return "gpu";
    case FigureKind::fps: return "fps";
    case FigureKind::model: return "model";
  }
  return "";
}

RunReport one_round(const SuiteConfig& config, const std::string& seed_text) {
  ProgressReporter reporter([](const ProgressEvent&) {});
  const uint64_t h = seed_hash(seed_text);
  RunReport r;
  r.cpu = run_cpu_step(reporter, config);
  r.memory = run_memory_step(reporter, config);
  r.disk = run_disk_step(seed_text, reporter, config);
  r.expanded.disk_extended = disk_extended_from(r.disk);
  r.expanded.memory = measure_memory_detail(h, r.memory, config.latency);
  r.expanded.cpu_pack = measure_cpu_pack(h, config.cpu_pack);
  r.expanded.inference = measure_inference(h, config.inference);
  r.expanded.cache_latency = measure_cache_sweep(h, config.latency);
  return r;
}

struct Series {
  const Figure* first = nullptr;
  std::vector<double> values;
  std::vector<double> pass_spreads;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 5;
  SuiteConfig config;
  if (argc > 2) {
    const long long mib = std::max(64LL, std::atoll(argv[2]));
    config.disk.sustained_total_bytes = static_cast<uint64_t>(mib) << 20;
  }

  std::vector<RunFigures> runs;
  for (int round = 0; round < rounds; ++round) {
    std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
    const RunReport report = one_round(config, fmt::format("repeatability-{}", round));
    auto figures = read_run_figures(run_document_text(MachineFacts{}, report));
    if (!figures) {
      std::fprintf(stderr, "%s\n", figures.error().c_str());
      return 1;
    }
    runs.push_back(std::move(*figures));
  }

  std::vector<std::string> order;
  std::map<std::string, Series> series;
  for (const RunFigures& run : runs) {
    for (const Figure& f : run.figures) {
      if (!f.value) continue;
      Series& s = series[f.key];
      if (!s.first) {
        s.first = &f;
        order.push_back(f.key);
      }
      s.values.push_back(*f.value);
      s.pass_spreads.push_back(f.spread_percent);
    }
  }

  std::map<FigureKind, std::vector<double>> spreads;
  fmt::print("{:<34} {:>12} {:>10} {:>10} {:>10}  {}\n", "figure", "median", "run-run %", "passes %", "floor %",
             "kind");
  for (const std::string& key : order) {
    const Series& s = series[key];
    if (s.values.size() < 2) continue;
    const auto [lo, hi] = std::minmax_element(s.values.begin(), s.values.end());
    const double m = median(s.values);
    const double spread = m > 0 ? (*hi - *lo) / m * 100 : 0;
    spreads[s.first->kind].push_back(spread);
    fmt::print("{:<34} {:>12.4g} {:>10.1f} {:>10.1f} {:>10.1f}  {}\n", s.first->label, m, spread,
               median(s.pass_spreads), noise_floor_percent(s.first->kind), kind_name(s.first->kind));
  }
  fmt::print("\nrun-to-run spread per kind over {} rounds: median and widest\n", rounds);
  for (const auto& [kind, kind_spreads] : spreads) {
    fmt::print("  {:<8} {:>6.1f} % {:>6.1f} %  (floor in the code: {:.1f} %)\n", kind_name(kind), median(kind_spreads),
               *std::max_element(kind_spreads.begin(), kind_spreads.end()), noise_floor_percent(kind));
  }
  return 0;
}
