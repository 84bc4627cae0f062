#pragma once
// A stored upload read as the figures a comparison looks at, under the same
// names, directions, kinds and labels as a run document's, so that two
// stored runs go through the one comparison both front ends use.

#include "compare/run_figures.h"
#include "server/run_view.h"

namespace hv::server {

RunFigures stored_run_figures(const RunView& run);

}  // namespace hv::server
