/*
 * Stores a finished run and compares it with an earlier one, and holds the selection behind the
 * window's list of runs. KeptRunsPanel remembers picks and the opened run as indices into runs_,
 * so they mean something only until the list is read again; refresh therefore clears them together
 * with the comparison.
 */
#include "ui/kept_runs.h"

#include <fmt/format.h>

#include <algorithm>

#include "compare/run_archive.h"
#include "core/product.h"
#include "core/utf8.h"
#include "session/run_document.h"

namespace hv {

KeptRunOutcome keep_and_compare(const std::filesystem::path& folder, const MachineFacts& facts,
                                const RunReport& report, std::chrono::system_clock::time_point end) {
  KeptRunOutcome out;
  const std::string document = run_document_text(facts, report);
  auto kept = keep_run(folder, end, kTestVersion, document);
  if (!kept) {
    out.problem = kept.error();
    return out;
  }
  // Read back as any other kept run is, so that the window compares what
  // the terminal would.
  auto current = read_run_figures(document);
  // The run is already kept at this point, so this is no problem to report; only the comparison is
  // missing.
  if (!current) return out;
  KeptRuns all = list_kept_runs(folder);
  out.skipped = std::move(all.messages);
  const KeptRun* previous = previous_run(all, current->machine, kTestVersion, *kept);
  if (!previous) return out;
  out.against_previous = compare_runs(previous->as_compared(),
                                      {std::move(*current), utf8_from_path(kept->filename()), std::string(kTestVersion)});
  return out;
}

std::string kept_run_title(const KeptRun& run) {
  // The fixed offsets below are used only for names that pass this check; substr throws when its
  // start lies beyond the end of the name.
  if (!kept_run_version(run.name)) return run.name;
  const std::string& n = run.name;  // 20261215T154700.123Z-v4.json
  return fmt::format("{}-{}-{} {}:{}:{} UTC", n.substr(0, 4), n.substr(4, 2), n.substr(6, 2), n.substr(9, 2),
                     n.substr(11, 2), n.substr(13, 2));
}

void KeptRunsPanel::refresh() {
  // Calling an empty std::function would throw, so a panel without a source gets an empty list.
  runs_ = list_ ? list_() : KeptRuns{};
  picked_.clear();
  opened_.reset();
  comparison_.reset();
}

void KeptRunsPanel::toggle_pick(size_t index) {
  if (index >= runs_.runs.size()) return;
  if (auto it = std::find(picked_.begin(), picked_.end(), index); it != picked_.end()) {
    picked_.erase(it);
  } else {
    // picked_ is in order of picking, so the front is the earlier pick: with 1 and 4 picked,
    // picking 2 leaves 4 and 2.
    if (picked_.size() == 2) picked_.erase(picked_.begin());
    picked_.push_back(index);
  }
  comparison_.reset();
  if (picked_.size() == 2) {
    // The lower index is taken as the older run, whatever the order of picking; this relies on the
    // list being sorted oldest first.
    const size_t older = std::min(picked_[0], picked_[1]);
    const size_t newer = std::max(picked_[0], picked_[1]);
    comparison_ = compare_runs(runs_.runs[older].as_compared(), runs_.runs[newer].as_compared());
  }
}

bool KeptRunsPanel::picked(size_t index) const {
  return std::find(picked_.begin(), picked_.end(), index) != picked_.end();
}

void KeptRunsPanel::toggle_open(size_t index) {
  if (index >= runs_.runs.size()) return;
  // An empty opened_ equals no index, so one comparison covers opening, switching and closing.
  opened_ = opened_ == index ? std::nullopt : std::optional<size_t>(index);
}

// The pointer leads into runs_ and must not be held across a refresh.
const KeptRun* KeptRunsPanel::opened() const { return opened_ ? &runs_.runs[*opened_] : nullptr; }

}  // namespace hv
