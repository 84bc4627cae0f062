#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "core/progress.h"
#include "session/session.h"
#include "suite/suite_config.h"
#include "upload/protocol.h"

namespace hv {

struct TerminalStreams {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  // The error stream reaches a terminal: progress gets a live line.
  bool err_is_terminal = false;
  // Set (by Ctrl-C) to stop the run at its next boundary; none: no stop.
  const StopFlag* stop = nullptr;
  // The width of the terminal the error stream reaches; the stability
  // test's live line fits within it.
  size_t err_columns = 80;
};

// Said at the start of an --upload run on a build without an upload key.
inline constexpr std::string_view kNoUploadKeyLine =
    "this build has no upload key: the run goes on, but its upload will fail at the end";

// The header line and the "measuring" line, each ending in a newline. The
// second says how long the chosen sections typically take, and on a software
// Vulkan device that the GPU and FPS tests run on the processor.
std::string start_lines(const SessionFacts& session, SectionSet sections = SectionSet::all());

// After a kept --cli run: the file, and the command that shows it again.
std::string kept_run_line(const std::filesystem::path& kept);

// Facts, seed, the whole suite (or the chosen sections), the report and the
// optional upload, which uses the key and endpoints of `upload`.
// A finished run is kept in `runs_dir` when one is given (an empty path: no
// folder could be found); a run that cannot be kept says so in one line on
// the error stream and its output is unchanged. A stopped run is not kept.
// Returns the process exit code: 0; 1 when the run stopped without a report
// (an exhausted heap); 2 when the upload failed or the command line was
// refused; 130 when Ctrl-C stopped the run (its partial report is printed,
// and it is never uploaded).
int run_terminal(const CommandLine& cl, const SuiteConfig& config, TerminalStreams io,
                 const UploadSettings& upload, const std::optional<std::filesystem::path>& runs_dir = std::nullopt);

}  // namespace hv
