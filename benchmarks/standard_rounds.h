#pragma once
// What the benchmarks that repeat the standard CPU, memory and disk steps in
// one sitting share: their command line, one pass of those steps, and the
// figures `--compare` reads back from the run document of each pass.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compare/run_figures.h"
#include "core/progress.h"
#include "core/run_report.h"
#include "suite/suite_config.h"

namespace hv::bench {

struct RoundOptions {
  int rounds = 0;
  SuiteConfig config;
};

// "[rounds] [sustained MiB]": the rounds at least `min_rounds` (`default_rounds`
// when absent), the sustained write at least 64 MiB (`default_sustained_mib`
// when absent, 0 for the standard 8 GiB). A word that is not a whole number is
// refused with a message naming it.
std::expected<RoundOptions, std::string> parse_round_options(std::span<char* const> args, int default_rounds,
                                                             int min_rounds, long long default_sustained_mib);

// The CPU, memory and disk steps of a standard run, each reporting to
// `reporter`, with the disk's extended summary filled in. The seed text drives
// the disk's random offsets: the same text gives the same transfers.
RunReport measure_standard_steps(ProgressReporter& reporter, const SuiteConfig& config, std::string_view seed_text);

// The figures of `report` as the comparison reads them from its run document.
std::expected<RunFigures, std::string> document_figures(const RunReport& report);

std::string_view kind_name(FigureKind kind);

// (largest - smallest) / median * 100; 0 for fewer than two values or a
// median not above 0.
double range_percent(std::span<const double> values);

struct FigureSeries {
  Figure figure;  // as the first run that measured it has it: label, kind
  std::vector<double> values;
  std::vector<double> pass_spreads;
};

// Every figure that `runs` measured, one series per key in the order first
// met; a run that did not measure a figure adds nothing to its series.
std::vector<FigureSeries> collect_series(std::span<const RunFigures> runs);

}  // namespace hv::bench
