#pragma once

#include "ui/kept_runs.h"
#include "ui/widgets.h"

namespace hv {

// The kept runs under the results (or the introduction): one line per run,
// newest first, with a box to pick it for a comparison and a button to show
// its figures; below, the opened run and the comparison of the two picked.
void draw_kept_runs(KeptRunsPanel& panel, const Painter& p, float width_px);

}  // namespace hv
