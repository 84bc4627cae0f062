#pragma once
// Several rounds of the chosen sections in one sitting, for figures that
// must be repeatable: each figure is the median of its rounds, and the
// rounds' own spread says how far the machine moves from one to the next.

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "core/progress.h"
#include "core/run_report.h"
#include "session/session.h"

namespace hv {

// The number of rounds --rounds takes: one round is an ordinary run; more
// than nine add little over nine to a median and take a long sitting.
inline constexpr unsigned kMinRounds = 2;
inline constexpr unsigned kMaxRounds = 9;

// The report of a sitting: a copy of the last round whose figures are the
// medians over the rounds that have them (a list's entries matched by their
// name or size), `seconds` the sitting's, pre-flight the first round's, the
// busy readings of every round (the largest per part of the run), and the
// rounds themselves in `rounds`. A single round is returned as it is.
RunReport median_report(std::vector<RunReport> rounds);

// `rounds` runs of the chosen sections with one seed, each with a reporter
// of its own (fresh task flags) over `sink` and `stop`; `on_round` is told
// before each round starts (1-based). A stop ends the sitting: the rounds
// finished before it make the report, marked stopped, with those rounds in
// `rounds` (one as well); a stop in the first round gives that round's
// stopped report. A run that ends without a report
// ends the sitting with it.
std::expected<RunReport, RunStopped> run_rounds(const RunSeed& seed, const ProgressSink& sink, const StopFlag* stop,
                                                Presentation presentation, const SuiteConfig& config,
                                                SectionSet sections, unsigned rounds,
                                                const std::function<void(unsigned)>& on_round);

struct RoundSpread {
  std::string label;  // "RAM write"
  double percent = 0;
};

// The line after the report of a sitting: "Rounds       3 in one sitting;
// each figure is their median; widest run-to-run spread 5.1 % (RAM write)";
// "2 of 3 in one sitting before the stop; ..." when a stop ended it.
std::string rounds_line(size_t rounds, unsigned asked, const std::optional<RoundSpread>& widest);

}  // namespace hv
