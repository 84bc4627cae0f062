#pragma once
// JSON forms of the records that both the run document and the upload body
// carry. Each record has one serialiser, with its members in declaration
// order; the writer chooses the layout (the run document sorts the members
// and indents them, the upload body keeps the order and writes compactly).

#include <vector>

#include "core/json.h"
#include "core/run_report.h"

namespace hv {

// An array of the items, each converted in list order.
template <typename T, typename Convert>
Json json_list(const std::vector<T>& items, Convert&& convert) {
  Json a = Json::array();
  for (const T& item : items) a.push(convert(item));
  return a;
}

// Absent figures and reasons are null, never left out.
Json to_json(const LlmEstimate& llm);

}  // namespace hv
