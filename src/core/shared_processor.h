#pragma once
// Other work on the processor while a run measured: when it is worth telling,
// and the one wording of it that the terminal, the window and the comparison
// share.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_report.h"

namespace hv {

// Other programs' share of the whole processor, in percent, from which a
// part of the run counts as shared. Below it the figures move less than their
// own run-to-run spread on a quiet machine (CPU about 2 %, memory about 7 %
// over five rounds on 15 cores); a single busy loop on a 4-core machine is
// already 25 %, and takes a core from every all-core figure.
inline constexpr double kSharedProcessorPercent = 10.0;

// `during` of a reading taken over pre-flight's background sampling.
inline constexpr std::string_view kDuringPreflight = "preflight";

// "Another program used 35 % of the processor during the CPU tests: the CPU
// figures may be low"; for pre-flight, "... when the run started".
std::string shared_processor_line(const SharedProcessor& reading);

// The reading of a section (by its name) in a run, when the run kept one.
std::optional<double> shared_percent(const std::vector<SharedProcessor>& readings, std::string_view during);

// Why a figure measured while the processor was shared is not compared:
// "the new run shared the processor with other work (35 %)", "the old run
// ...", or "both runs shared the processor with other work (35 % and 20 %)".
// Empty when neither run has a reading.
std::string shared_processor_reason(std::optional<double> old_percent, std::optional<double> new_percent);

}  // namespace hv
