#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sections.h"

namespace hv {

// Refused: the command line asks for something that cannot run (`error`
// says what); nothing is measured and the process exits with 2.
enum class Mode { Help, Terminal, Window, Compare, Show, Stress, Refused };

struct CommandLine {
  Mode mode = Mode::Window;
  bool json = false;
  bool quiet = false;
  bool upload = false;
  bool present = false;
  // --only and --skip: the sections a terminal run measures.
  SectionSet sections;
  // --rounds N: how many times a terminal run measures them in one sitting.
  unsigned rounds = 1;
  std::optional<std::string> screenshot;  // window mode only
  // --compare OLD [NEW]: the files after the option, up to two; without NEW
  // the newest kept run stands in.
  std::vector<std::string> compare;
  // --show [RUN]: the file after the option; none: the newest kept run.
  std::optional<std::string> show;
  // --stress MINUTES with --cli or --json: the stability test, loading the
  // parts --stress-sections names (cpu, memory and gpu unless it says otherwise).
  int stress_minutes = 0;
  bool stress_cpu = true;
  bool stress_memory = true;
  bool stress_gpu = true;
  bool stop_on_error = false;
  std::string error;                      // Refused only
};

// Options are whole, case-sensitive arguments anywhere in the list (program
// name already dropped); every other argument is ignored. `--only LIST` and
// `--skip LIST` take the next argument as a comma-separated list of section
// names; each may appear more than once (the lists add up), and --skip
// applies after --only. `--rounds N` takes the next argument, a whole number
// from 2 to 9; anything else there is refused, as is --rounds with --upload.
CommandLine parse_command_line(const std::vector<std::string>& args);

// One line per argument that changes nothing, without newlines, in argument
// order: an unknown argument (with the option it most likely meant), an
// option written with "=", and an option the chosen mode does not use
// (`--only` in the window, `--screenshot` in a terminal run, ...). The
// arguments are still ignored exactly as before; these lines only say so.
std::vector<std::string> argument_warnings(const std::vector<std::string>& args, const CommandLine& cl);

// The help text, each line ending in a newline.
std::string help_text(std::string_view results_host);

}  // namespace hv
