#pragma once
// The window's side of the kept runs: a finished run is kept and compared
// with the previous kept run of the same machine and test version.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "compare/comparison.h"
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

}  // namespace hv
