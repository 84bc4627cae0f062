#pragma once
// The window's side of the kept runs: a finished run is kept and compared
// with the previous kept run of the same machine and test version.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "compare/comparison.h"
#include "compare/run_archive.h"
#include "core/run_report.h"
#include "facts/machine_facts.h"

namespace hv {

struct KeptRunOutcome {
  std::optional<Comparison> against_previous;
  // One line when the run could not be kept; empty otherwise.
  std::string problem;
  // Files of the folder that were passed over, one message each.
  std::vector<std::string> skipped;
};

// `folder` empty: no folder could be found for kept runs.
KeptRunOutcome keep_and_compare(const std::filesystem::path& folder, const MachineFacts& facts,
                                const RunReport& report, std::chrono::system_clock::time_point end);

// "2026-12-15 15:47:00 UTC" for a kept run's name, else the file name.
std::string kept_run_title(const KeptRun& run);

// The list of kept runs in the window: any run may be opened to show its
// figures, and any two picked to compare them (the older as the old run).
class KeptRunsPanel {
 public:
  explicit KeptRunsPanel(std::function<KeptRuns()> list = {}) : list_(std::move(list)) {}

  // Reads the folder again; picks and the opened run are dropped.
  void refresh();
  const KeptRuns& runs() const { return runs_; }

  // At most two runs are picked; picking a third drops the earlier pick.
  void toggle_pick(size_t index);
  bool picked(size_t index) const;
  // Opens run `index`, or closes it when it is open.
  void toggle_open(size_t index);
  const KeptRun* opened() const;
  // The two picked runs compared, older first.
  const std::optional<Comparison>& comparison() const { return comparison_; }

 private:
  std::function<KeptRuns()> list_;
  KeptRuns runs_;
  std::vector<size_t> picked_;
  std::optional<size_t> opened_;
  std::optional<Comparison> comparison_;
};

}  // namespace hv
