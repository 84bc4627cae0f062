#pragma once

#include <string>

#include "core/json.h"
#include "core/run_report.h"
#include "facts/machine_facts.h"

namespace hv {

// {"machine": facts, "results": report}, members sorted by name.
Json run_document(const MachineFacts& facts, const RunReport& report);

// The "machine" member of the document, for other documents that name the machine.
Json machine_json(const MachineFacts& facts);

// The pretty-printed document without a trailing newline.
std::string run_document_text(const MachineFacts& facts, const RunReport& report);

}  // namespace hv
