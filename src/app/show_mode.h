#pragma once

#include <filesystem>
#include <optional>

#include "app/command_line.h"
#include "app/terminal.h"

namespace hv {

// --show [RUN]: every figure of the run document RUN, or of the newest run
// kept in `runs_dir`, on the output stream (with --json as a JSON document).
// Nothing is measured. Returns 0, or 2 when the file cannot be read or is not
// a run document, or no run is kept (one line on the error stream).
int run_show(const CommandLine& cl, TerminalStreams io, const std::optional<std::filesystem::path>& runs_dir);

}  // namespace hv
