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
};

// The header line and the "measuring" line, each ending in a newline. On a
// software Vulkan device the second says how much longer the run takes.
std::string start_lines(const SessionFacts& session);

// The sink that prints progress lines on the error stream, or drops every
// event when `silent` (json or quiet).
ProgressSink terminal_progress_sink(std::FILE* err, bool silent);

// Facts, seed, the whole suite, the report and the optional upload, which
// uses the key and endpoints of `upload`.
// A finished run is kept in `runs_dir` when one is given (an empty path: no
// folder could be found); a run that cannot be kept says so in one line on
// the error stream and its output is unchanged.
// Returns the process exit code: 0; 1 when the run stopped (an exhausted
// heap); 2 when the upload failed.
int run_terminal(const CommandLine& cl, const SuiteConfig& config, TerminalStreams io,
                 const UploadSettings& upload, const std::optional<std::filesystem::path>& runs_dir = std::nullopt);

}  // namespace hv
