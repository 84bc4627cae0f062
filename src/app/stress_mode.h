#pragma once
// The stability test in a terminal: a live line once a second, then the
// verdict block (or the stability document with --json), kept beside the runs.

#include <filesystem>
#include <optional>

#include "app/command_line.h"
#include "app/terminal.h"
#include "suite/stress.h"

namespace hv {

// The test the command line asks for, at the standard sizes.
StressConfig stress_config(const CommandLine& cl);

// Exit code: 0 when no result was wrong ("stable" or "throttled"), 3 when one
// was ("unstable"), 130 when Ctrl-C stopped it (its timeline up to the stop is
// shown and kept), 2 when the command line was refused.
inline constexpr int kUnstableExitCode = 3;
int run_stress_terminal(const CommandLine& cl, const StressConfig& config, TerminalStreams io,
                        const std::optional<std::filesystem::path>& runs_dir);

}  // namespace hv
