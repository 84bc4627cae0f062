#include "app/show_mode.h"

#include <fmt/format.h>

#include "compare/run_archive.h"
#include "compare/run_listing.h"
#include "core/utf8.h"

namespace hv {
namespace {

void write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

struct ShownRun {
  RunFigures figures;
  std::string source;
};

std::expected<ShownRun, std::string> newest_kept(TerminalStreams io, const std::optional<std::filesystem::path>& dir) {
  const std::filesystem::path folder = dir.value_or(std::filesystem::path());
  KeptRuns kept = folder.empty() ? KeptRuns{} : list_kept_runs(folder);
  for (const std::string& m : kept.messages) write(io.err, m + "\n");
  if (kept.runs.empty()) {
    return std::unexpected(fmt::format("no kept run to show in {}: give a run document, --show RUN.json",
                                       folder.empty() ? "the user's data folder" : utf8_from_path(folder)));
  }
  return ShownRun{std::move(kept.runs.back().figures), utf8_from_path(kept.runs.back().path)};
}

}  // namespace

int run_show(const CommandLine& cl, TerminalStreams io, const std::optional<std::filesystem::path>& runs_dir) {
  std::expected<ShownRun, std::string> run = std::unexpected(std::string());
  if (cl.show) {
    auto figures = read_run_file(path_from_utf8(*cl.show));
    if (figures) run = ShownRun{std::move(*figures), *cl.show};
    else run = std::unexpected(figures.error());
  } else {
    run = newest_kept(io, runs_dir);
  }
  if (!run) {
    write(io.err, run.error() + "\n");
    return 2;
  }
  write(io.out, cl.json ? to_pretty_json(run_listing_document(run->figures, run->source)) + "\n"
                        : run_listing_text(run->figures, run->source));
  return 0;
}

}  // namespace hv
