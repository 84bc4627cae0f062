#pragma once
// What the window says of every figure of a run and of a comparison of two,
// grouped as the run page groups them: pure functions of the figures read
// back from the run documents, which the drawing code only places.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compare/comparison.h"
#include "compare/comparison_output.h"
#include "compare/run_archive.h"
#include "core/palette.h"

namespace hv {

struct FigureLine {
  std::string label;
  std::string value;  // with its unit, or why it is missing
  std::string delta;  // change and verdict against another run; empty without one
  Role delta_role = Role::Muted;
  friend bool operator==(const FigureLine&, const FigureLine&) = default;
};

struct FigureSection {
  std::string heading;
  std::vector<FigureLine> lines;
  // Set when nothing of the section was measured, for one reason: the
  // section is this one sentence ("Not run.", "Both runs: GPU unavailable.")
  // and has no lines.
  std::string missing;
  friend bool operator==(const FigureSection&, const FigureSection&) = default;
};

// Every figure of `run` under its group, groups in the run page's order.
// With `against`, a comparison whose new run is `run`, each line carries its
// change and verdict. Figures the results block already shows at the top
// (the headline tiles and rows) are left out when `skip_headline`.
std::vector<FigureSection> figure_sections(const RunFigures& run, const Comparison* against = nullptr,
                                           bool skip_headline = false);

// The same for a comparison of two runs: each line "old → new unit" with the
// change and the verdict, its band beside "within noise", or why the figure
// is not comparable.
std::vector<FigureSection> compared_sections(const Comparison& c);

// A kept run's end time in local time, "2026-12-15 16:47"; the file name for
// a file that is not named as a kept run. Uses the process's time zone.
std::string kept_run_local_time(std::string_view file_name);

struct KeptRunRow {
  std::string time;     // kept_run_local_time
  std::string figures;  // "CPU 51.2 / 1024 Mwork/s · RAM 60.2 GB/s · FP32 61000 GFLOP/s"
  // "narrowed" for a run of chosen sections, "shared the processor" for one
  // that other work slowed
  std::vector<std::string> marks;
  friend bool operator==(const KeptRunRow&, const KeptRunRow&) = default;
};
KeptRunRow kept_run_row(const KeptRun& run);

}  // namespace hv
