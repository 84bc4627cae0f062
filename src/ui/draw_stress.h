#pragma once
// The stability test in the window: its button and length chooser beside
// "Run benchmark", and its block under them while it runs and after.

#include "ui/bench_app.h"
#include "ui/widgets.h"

namespace hv {

// On the button row, after the run's buttons.
void draw_stress_controls(BenchApp& app, const Painter& p);

// The live line, the timeline's charts and, once it has ended, the verdict;
// nothing before the first test.
void draw_stress_block(const AppState& s, const Painter& p, float width_px);

}  // namespace hv
