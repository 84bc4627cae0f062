// Whether reporting progress moves the figures: the standard CPU, memory and
// disk steps, each round once with a reporter that drops every event and once
// with the terminal's live progress writing to /dev/null (steps formatted,
// the line redrawn, its ticker thread waking as on a terminal). The arm that
// goes first alternates from round to round, so that a machine warming up or
// other work fading favours neither, and both arms of a round use the same
// seed, so that the disk makes the same transfers. Each figure is printed as
// the median of each arm, their ratio (with / without) and each arm's
// run-to-run spread: a ratio that lies within the spreads is noise.
//
//   nice build/benchmarks/sink_cost [rounds] [sustained MiB]
//
// The sustained write is 1 GiB unless given (8 GiB in the standard run), so
// that a round stays short; HV_SCRATCH_DIR chooses the disk's folder as in
// the program.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/terminal_progress.h"
#include "core/stats.h"
#include "standard_rounds.h"

using namespace hv;
using namespace hv::bench;

namespace {

enum class Arm { without, with };

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

RunReport measure(Arm arm, const SuiteConfig& config, const std::string& seed_text, std::FILE* nowhere) {
  if (arm == Arm::without) {
    ProgressReporter reporter([](const ProgressEvent&) {});
    return measure_standard_steps(reporter, config, seed_text);
  }
  // Lives for the steps only, as it lives for a run in the program.
  TerminalProgress live(nowhere, TerminalProgress::Form::Live);
  ProgressReporter reporter(live.sink());
  return measure_standard_steps(reporter, config, seed_text);
}

const FigureSeries* find_series(const std::vector<FigureSeries>& all, const std::string& key) {
  auto it = std::find_if(all.begin(), all.end(), [&](const FigureSeries& s) { return s.figure.key == key; });
  return it == all.end() ? nullptr : &*it;
}

// Rows end in an optional note; no padding is left after the last column.
void print_row(std::string row) {
  row.erase(row.find_last_not_of(' ') + 1);
  fmt::print("{}\n", row);
}

struct KindSummary {
  std::vector<double> ratios;
  double farthest = 1;
  double widest_spread = 0;
  int outside = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_round_options({argv + 1, argv + argc}, 5, 1, 1024);
  if (!options) {
    std::fprintf(stderr, "sink_cost: %s\nusage: sink_cost [rounds] [sustained MiB]\n", options.error().c_str());
    return 2;
  }
  const File nowhere(std::fopen("/dev/null", "w"));
  if (!nowhere) {
    std::perror("sink_cost: /dev/null");
    return 1;
  }
  const int rounds = options->rounds;

  std::map<Arm, std::vector<RunFigures>> runs;
  for (int round = 0; round < rounds; ++round) {
    const std::string seed_text = fmt::format("sink-cost-{}", round);
    const Arm first = round % 2 == 0 ? Arm::without : Arm::with;
    for (Arm arm : {first, first == Arm::with ? Arm::without : Arm::with}) {
      std::fprintf(stderr, "round %d of %d, %s progress\n", round + 1, rounds, arm == Arm::with ? "with" : "without");
      auto figures = document_figures(measure(arm, options->config, seed_text, nowhere.get()));
      if (!figures) {
        std::fprintf(stderr, "%s\n", figures.error().c_str());
        return 1;
      }
      runs[arm].push_back(std::move(*figures));
    }
  }

  const std::vector<FigureSeries> without = collect_series(runs[Arm::without]);
  const std::vector<FigureSeries> with = collect_series(runs[Arm::with]);
  std::map<FigureKind, KindSummary> kinds;
  print_row(fmt::format("{:<26} {:>12} {:>12} {:>8} {:>10} {:>10}  {}", "figure", "without", "with", "ratio",
                        "without %", "with %", "kind"));
  for (const FigureSeries& a : without) {
    const FigureSeries* b = find_series(with, a.figure.key);
    if (!b) {
      fmt::print("{:<26} {:>12.4g} {:>12}  (not measured with progress)\n", a.figure.label, median(a.values), "-");
      continue;
    }
    const double ratio = median(b->values) / median(a.values);
    const double spread = std::max(range_percent(a.values), range_percent(b->values));
    const bool inside = std::abs(ratio - 1) * 100 <= spread;
    KindSummary& k = kinds[a.figure.kind];
    k.ratios.push_back(ratio);
    if (std::abs(ratio - 1) > std::abs(k.farthest - 1)) k.farthest = ratio;
    k.widest_spread = std::max(k.widest_spread, spread);
    if (!inside) ++k.outside;
    // With one round there is no spread to weigh a ratio against.
    print_row(fmt::format("{:<26} {:>12.4g} {:>12.4g} {:>8.3f} {:>10.1f} {:>10.1f}  {:<7} {}", a.figure.label,
                          median(a.values), median(b->values), ratio, range_percent(a.values),
                          range_percent(b->values), kind_name(a.figure.kind),
                          rounds > 1 && !inside ? "outside the spread" : ""));
  }
  for (const FigureSeries& b : with) {
    if (!find_series(without, b.figure.key)) {
      fmt::print("{:<26} {:>12} {:>12.4g}  (not measured without progress)\n", b.figure.label, "-", median(b.values));
    }
  }

  fmt::print("\nwith / without per kind over {} round{}: median ratio, farthest from 1, widest spread\n", rounds,
             rounds == 1 ? "" : "s");
  for (const auto& [kind, k] : kinds) {
    const std::string verdict =
        rounds < 2 ? "one round: no spread to judge by"
                   : fmt::format("{} of {} figures outside the spread", k.outside, k.ratios.size());
    fmt::print("  {:<8} {:>7.3f} {:>7.3f} {:>6.1f} %  {}\n", kind_name(kind), median(k.ratios), k.farthest,
               k.widest_spread, verdict);
  }
  return 0;
}
