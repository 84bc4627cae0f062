#pragma once
// A stored upload read as the figures a comparison looks at, under the same
// names, directions, kinds and labels as a run document's, so that two
// stored runs go through the one comparison both front ends use.

#include <optional>
#include <string_view>

#include "compare/run_figures.h"
#include "server/run_view.h"

namespace hv::server {

RunFigures stored_run_figures(const RunView& run);

// The ranked score (a name of the store's ranking table) that a figure of
// stored_run_figures is read from; nothing for a figure that is not ranked.
std::optional<std::string_view> ranked_score_of(std::string_view figure_key);

}  // namespace hv::server
