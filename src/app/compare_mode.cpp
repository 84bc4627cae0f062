#include "app/compare_mode.h"

#include <fmt/format.h>

#include "compare/comparison_output.h"
#include "compare/run_archive.h"
#include "core/utf8.h"

namespace hv {
namespace {

void write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

std::expected<ComparedRun, std::string> read_side(const std::string& file) {
  const std::filesystem::path path = path_from_utf8(file);
  auto figures = read_run_file(path);
  if (!figures) return std::unexpected(figures.error());
  // A kept run's name carries its test version; a document saved elsewhere
  // does not say.
  return ComparedRun{std::move(*figures), file, kept_run_version(utf8_from_path(path.filename()))};
}

}  // namespace

int run_compare(const CommandLine& cl, TerminalStreams io, const std::optional<std::filesystem::path>& runs_dir) {
  if (cl.compare.empty()) {
    write(io.err, "--compare needs a run document: --compare OLD.json [NEW.json]\n");
    return 2;
  }
  auto old_run = read_side(cl.compare[0]);
  if (!old_run) {
    write(io.err, old_run.error() + "\n");
    return 2;
  }
  std::expected<ComparedRun, std::string> new_run = std::unexpected(std::string());
  if (cl.compare.size() > 1) {
    new_run = read_side(cl.compare[1]);
  } else {
    const std::filesystem::path folder = runs_dir.value_or(std::filesystem::path());
    KeptRuns kept = folder.empty() ? KeptRuns{} : list_kept_runs(folder);
    for (const std::string& m : kept.messages) write(io.err, m + "\n");
    if (kept.runs.empty()) {
      new_run = std::unexpected(fmt::format("no kept run to compare {} with in {}", cl.compare[0],
                                            folder.empty() ? "the user's data folder" : utf8_from_path(folder)));
    } else {
      new_run = kept.runs.back().as_compared();
      new_run->source = utf8_from_path(kept.runs.back().path);
    }
  }
  if (!new_run) {
    write(io.err, new_run.error() + "\n");
    return 2;
  }
  std::error_code ec;
  if (std::filesystem::equivalent(path_from_utf8(cl.compare[0]), path_from_utf8(new_run->source), ec)) {
    write(io.err, cl.compare.size() > 1
                      ? fmt::format("{} and {} are the same file: there is nothing to compare\n", cl.compare[0],
                                    cl.compare[1])
                      : fmt::format("{} is the newest kept run itself: give a second run document to compare it "
                                    "with\n",
                                    cl.compare[0]));
    return 2;
  }
  // Against the newest kept run, the given file may be the newer one (a run
  // kept elsewhere since): the older run is the old side, so that "better"
  // reads forward in time.
  if (cl.compare.size() == 1) {
    const auto given = run_file_time(path_from_utf8(cl.compare[0]));
    const auto newest = run_file_time(path_from_utf8(new_run->source));
    if (given && newest && *given > *newest) std::swap(*old_run, *new_run);
  }
  const Comparison comparison = compare_runs(*old_run, *new_run);
  write(io.out, cl.json ? to_pretty_json(comparison_document(comparison)) + "\n" : comparison_text(comparison));
  return 0;
}

}  // namespace hv
