#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/run_report.h"
#include "facts/machine_facts.h"

namespace hv {

// The report's lines in order; an empty text is an empty line.
std::vector<std::string> report_lines(const MachineFacts& facts, const RunReport& report,
                                      std::string_view system_temp_dir);

// Everything the terminal run writes on standard output for the report:
// an empty line, the lines, an empty line and "finished in {:.1f} s", then
// `sitting_line` when a sitting of rounds gives one, then one line for each
// part of the run during which other work shared the processor.
std::string text_report(const MachineFacts& facts, const RunReport& report, std::string_view system_temp_dir,
                        std::string_view sitting_line = {});

}  // namespace hv
