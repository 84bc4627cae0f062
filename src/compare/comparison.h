#pragma once
// Two runs compared figure by figure, with a verdict that says whether a
// difference is larger than the runs' own noise.
//
// The noise band of a figure is the mean of the spreads its two runs carry
// for it (the spread of each run's passes), and never narrower than the floor
// of its kind: the run-to-run spread measured by repeating the measurements
// on one machine in one sitting (benchmarks/repeatability), or the runs' own
// run-to-run spread when they were measured in rounds. A change inside
// the band is "within noise"; outside it, "better" or "worse" by the figure's
// direction.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compare/run_figures.h"

namespace hv {

// The narrowest band for a kind of figure, in percent.
double noise_floor_percent(FigureKind kind);

// The narrowest band for one figure of two runs: the mean of the runs'
// run-to-run spreads where both ran in rounds (--rounds), the one spread
// where one did, else the floor of its kind.
double band_floor_percent(const Figure& old_figure, const Figure& new_figure);

enum class Verdict { better, worse, within_noise, not_comparable };

std::string_view verdict_text(Verdict v);  // "better", "worse", "within noise", "not comparable"

struct ComparedFigure {
  std::string group;
  std::string key;
  std::string label;
  std::string unit;
  Better better = Better::higher;
  std::optional<double> old_value;
  std::optional<double> new_value;
  std::optional<double> change_percent;  // (new - old) / old x 100, when both are present
  double band_percent = 0;
  Verdict verdict = Verdict::not_comparable;
  std::string reason;  // why the figures are not comparable; empty otherwise
};

// One side of a comparison: a run's figures, where they came from, and the
// version of the test set that measured them when it is known (run documents
// do not carry it; kept runs and stored runs do).
struct ComparedRun {
  RunFigures figures;
  std::string source;  // a file name or a run id, for the header
  std::optional<std::string> test_version;
};

struct Comparison {
  MachineLabel old_machine;
  MachineLabel new_machine;
  std::string old_source;
  std::string new_source;
  bool same_machine = true;
  // The new run's order; a figure only the old run has follows the figure
  // it followed there.
  std::vector<ComparedFigure> figures;
};

// The verdict of one figure present in both runs (old and new finite, old > 0).
ComparedFigure compare_figure(const Figure& old_figure, const Figure& new_figure);

Comparison compare_runs(const ComparedRun& old_run, const ComparedRun& new_run);

}  // namespace hv
