#pragma once
// Processor and GPU names as the results pages group them. Clients send the
// name their system reports, with trademark marks, doubled spaces and
// padding that differ between drivers and firmware of the same part; the
// pages key a model by the one normal form below.

#include <string>
#include <string_view>
#include <vector>

namespace hv::server {

// The longest model name kept; a longer one is cut at a character boundary.
inline constexpr size_t kModelNameBytes = 96;

// Trademark marks ("(R)", "(TM)" in any case, "®", "™") dropped, control
// characters and runs of white space made one space, trimmed, cut to
// kModelNameBytes. Text that is not UTF-8 keeps its ASCII characters only.
std::string normalise_model_name(std::string_view name);

// The words a name is found by: lowercase ASCII letters and digits, with
// every other ASCII character a separator (bytes of other characters stay
// in their word). At most `max_words` words of at most 32 bytes each, in
// order, repeats left out.
std::vector<std::string> search_words(std::string_view text, size_t max_words = 16);

}  // namespace hv::server
