#include "ui/kept_runs.h"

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
  if (!current) return out;
  KeptRuns all = list_kept_runs(folder);
  out.skipped = std::move(all.messages);
  const KeptRun* previous = previous_run(all, current->machine, kTestVersion, *kept);
  if (!previous) return out;
  out.against_previous = compare_runs(previous->as_compared(),
                                      {std::move(*current), utf8_from_path(kept->filename()), std::string(kTestVersion)});
  return out;
}

}  // namespace hv
