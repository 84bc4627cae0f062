#pragma once
// Everything inside the window, drawn afresh each frame from the application
// object: header, machine facts, buttons, progress, upload status, and the
// introduction with the upload disclosure or the results of the last run.

#include "ui/bench_app.h"
#include "ui/widgets.h"

namespace hv {

// One central panel filling the window, scrolling vertically.
void draw_content(BenchApp& app, const Painter& painter);

}  // namespace hv
