#pragma once
// The two printed forms of a comparison: an aligned text table grouped like
// the report, and a JSON document for scripts.

#include <string>

#include "compare/comparison.h"
#include "core/json.h"

namespace hv {

// Lines ending in newlines. The machine of each run heads the table when the
// two differ; a not-comparable figure shows its reason in the verdict column.
std::string comparison_text(const Comparison& c);

// {"figures": [...], "new": {...}, "old": {...}, "same_machine": bool}, members
// sorted by name like the run document; absent values and changes are null.
Json comparison_document(const Comparison& c);

// "3 better, 1 worse, 40 within noise, 5 not comparable": every figure once.
std::string comparison_summary(const Comparison& c);

// A figure's value as the table prints it: three significant figures at
// least, no exponent.
std::string figure_value_text(double v);

// "+2.5%", "-0.3%".
std::string change_text(double percent);

}  // namespace hv
