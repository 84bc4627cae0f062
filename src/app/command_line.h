#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

enum class Mode { Help, Terminal, Window, Compare };

struct CommandLine {
  Mode mode = Mode::Window;
  bool json = false;
  bool quiet = false;
  bool upload = false;
  bool present = false;
  std::optional<std::string> screenshot;  // window mode only
  // --compare OLD [NEW]: the files after the option, up to two; without NEW
  // the newest kept run stands in.
  std::vector<std::string> compare;
};

// Options are whole, case-sensitive arguments anywhere in the list (program
// name already dropped); every other argument is ignored.
CommandLine parse_command_line(const std::vector<std::string>& args);

// The help text, each line ending in a newline.
std::string help_text(std::string_view results_host);

}  // namespace hv
