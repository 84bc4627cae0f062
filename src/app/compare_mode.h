#pragma once

#include <filesystem>
#include <optional>

#include "app/command_line.h"
#include "app/terminal.h"

namespace hv {

// --compare OLD [NEW]: the comparison table, or with --json the comparison
// document, on the output stream; without NEW the newest run kept in
// `runs_dir` is the new run. Nothing is measured. Returns 0, or 2 when a file
// cannot be read or is not a run document (one line on the error stream
// naming the file) or there is no kept run to compare with.
int run_compare(const CommandLine& cl, TerminalStreams io, const std::optional<std::filesystem::path>& runs_dir);

}  // namespace hv
