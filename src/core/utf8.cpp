#include "core/utf8.h"

#include <cstdint>

namespace hv {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at the front of `s`, or 0. `valid_prefix`
// receives how many bytes form the longest prefix of a well-formed sequence
// (the maximal subpart that one U+FFFD replaces), at least 1.
size_t sequence_at_front(std::string_view s, size_t& valid_prefix) {
  auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t c = b(0);
  valid_prefix = 1;
  if (c < 0x80) return 1;
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;   // overlong
    if (c == 0xED) high = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;   // overlong
    if (c == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= s.size()) return 0;
    const uint8_t lo = i == 1 ? low : 0x80;
    const uint8_t hi = i == 1 ? high : 0xBF;
    if (b(i) < lo || b(i) > hi) return 0;
    valid_prefix = i + 1;
  }
  return length;
}

// A path's own units: UTF-8 bytes where they are chars, UTF-16 where they
// are wide characters (which then must pair every surrogate).
template <typename Char>
bool is_unicode(const std::basic_string<Char>& units) {
  if constexpr (sizeof(Char) == 1) {
    return is_valid_utf8(std::string_view(units));
  } else {
    for (size_t i = 0; i < units.size(); ++i) {
      const auto unit = static_cast<uint32_t>(units[i]);
      if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (i + 1 == units.size()) return false;
        const auto next = static_cast<uint32_t>(units[i + 1]);
        if (next < 0xDC00 || next > 0xDFFF) return false;
        ++i;
      }
    }
    return true;
  }
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    size_t prefix = 0;
    if (size_t n = sequence_at_front(bytes, prefix)) {
      out.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    } else {
      out.append(kReplacement);
      bytes.remove_prefix(prefix);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t prefix = 0;
    size_t n = sequence_at_front(bytes, prefix);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

size_t utf8_columns(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += continuation(c) ? 0 : 1;
  return n;
}

std::string_view utf8_prefix(std::string_view text, size_t columns) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (continuation(text[i])) continue;
    if (seen++ == columns) return text.substr(0, i);
  }
  return text;
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

bool is_unicode_path(const std::filesystem::path& path) { return is_unicode(path.native()); }

std::string utf8_from_path(const std::filesystem::path& path) {
  // UTF-16 with an unpaired surrogate has no UTF-8 form; bytes on Linux
  // always have one after the lossy decoding.
  if (sizeof(std::filesystem::path::value_type) != 1 && !is_unicode_path(path)) return "\xEF\xBF\xBD";
  const std::u8string text = path.u8string();
  return decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

}  // namespace hv
