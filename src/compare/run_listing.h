#pragma once
// One run's figures printed whole, grouped like a comparison: the terminal's
// view of a kept run or of any run document.

#include <string>
#include <string_view>

#include "compare/run_figures.h"
#include "core/json.h"

namespace hv {

// Lines ending in newlines: the source and the machine, then each group
// under its name with one figure a line (label and unit, value, and why a
// figure is missing). A group none of whose figures was measured, all for one
// reason, is one line: "Disk: not run".
std::string run_listing_text(const RunFigures& run, std::string_view source);

// {"figures": [...], "machine": {...}, "source": "..."}, members sorted by
// name; a missing value is null with its reason in "unavailable".
Json run_listing_document(const RunFigures& run, std::string_view source);

}  // namespace hv
