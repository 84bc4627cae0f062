#pragma once
// The members of the upload document, written once: the program's payload
// writer is held to this table by its tests, and the results server checks
// every upload against it. Besides each member's type the table carries the
// bounds an honest run cannot leave (list lengths, text lengths, the range of
// each figure), so that a check of the whole document costs time and memory
// in proportion to the legal document, however large the body that arrives.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json_reader.h"

namespace hv {

enum class UploadKind { U32, U64, F64, Bool, String, Object, ObjectList, StringMap, ObjectMap, Scores };

enum class UploadUse {
  Always,        // present; an f64 may still be null (a value that was not finite)
  MayBeLeftOut,  // the writer leaves it out when it carries nothing
  MayBeNull,     // present, null when absent
};

// The values a measured figure can take on any machine this program runs on,
// with the reason for the bounds; the bounds are inclusive.
struct FigureRange {
  double low;
  double high;
  std::string_view reason;
};

struct UploadMember {
  std::string_view name;
  UploadKind kind;
  UploadUse use = UploadUse::Always;
  std::span<const UploadMember> members = {};  // of an object, of each list element, of each map value
  // Lists and maps: most entries. Strings (and map keys): most bytes.
  size_t most = 0;
  const FigureRange* range = nullptr;  // numbers
};

// The top-level members of the document, in the order the program writes them.
std::span<const UploadMember> upload_members();

// Nesting and value count of the largest document the table allows; a reader
// can stop building a tree beyond them.
size_t upload_depth_limit();
size_t upload_value_limit();

// The first way `document` departs from the table, as "`path`: message", or
// nothing. Linear in the size of the document: members are looked up by a
// set per object, lists and texts are bounded before they are walked.
std::optional<std::string> check_upload_members(const JsonNode& document);

}  // namespace hv
