#pragma once
// What the terminal and the window say of a stability test, and its kept
// document: pure functions of the test's record and verdict.

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "facts/machine_facts.h"
#include "suite/stress.h"
#include "suite/stress_verdict.h"

namespace hv {

// One point of the timeline as the terminal's live line and the window's
// running row show it:
// "2:03/10:00  CPU 8820 Mwork/s  RAM 12.3 GB/s  3100 MHz  71 °C  95 W  0 errors",
// what the machine does not offer left out. Within `columns`, the fields
// that do not fit are left out whole, power first, then the clock, the
// GPU's raster and FP32 rates, RAM, CPU and the hottest sensor; the time and
// the error count always stay.
std::string stress_point_text(const StressPoint& point, double total_seconds,
                              std::optional<size_t> columns = std::nullopt);

// "2:03", "10:00", "1:02:03": whole seconds, negative as 0.
std::string clock_time_text(double seconds);

// The verdict block, each line ending in a newline: the overall verdict, each
// part's stability, the clock, the temperatures and power (or once that the
// machine has none), the errors with the first one named.
std::string stress_verdict_text(const StressRun& run, const StressVerdict& verdict);

// Where a wrong result came from: "processor 3" as the system numbers it,
// "worker 4" (one-based) when the worker could not be bound to one, or "the
// RAM pass".
std::string stress_error_place(const StressError& error);

// The kept document: the machine, what was asked and run, every round, the
// timeline at one point per second, the errors and the verdicts.
Json stress_document(const MachineFacts& facts, const StressRun& run, const StressVerdict& verdict, int minutes);

}  // namespace hv
