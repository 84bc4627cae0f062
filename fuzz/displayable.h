#pragma once
// The promise every reply reader makes about a text meant for people: valid
// UTF-8 without control characters (C0, DEL, C1).
#include <cstdlib>
#include <string_view>

#include "core/utf8.h"

namespace hv::fuzz {

inline void check_displayable(std::string_view s) {
  if (!is_valid_utf8(s)) std::abort();
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) std::abort();
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) std::abort();
  }
}

}  // namespace hv::fuzz
