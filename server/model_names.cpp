#include "server/model_names.h"

#include <algorithm>

#include "core/text.h"
#include "core/utf8.h"

namespace hv::server {
namespace {

constexpr std::string_view kMarks[] = {"(r)", "(tm)", "\xc2\xae", "\xe2\x84\xa2"};  // ® ™

// The length of a mark at the start of `s`, or 0.
size_t mark_at(std::string_view s) {
  for (std::string_view mark : kMarks) {
    if (s.size() >= mark.size() && iequals_ascii(s.substr(0, mark.size()), mark)) return mark.size();
  }
  return 0;
}

bool is_space_or_control(unsigned char c) { return c <= 0x20 || c == 0x7f; }

bool is_word_byte(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0x80; }

}  // namespace

std::string normalise_model_name(std::string_view name) {
  std::string ascii;
  if (!is_valid_utf8(name)) {
    for (char c : name) {
      if (static_cast<unsigned char>(c) < 0x80) ascii += c;
    }
    name = ascii;
  }
  std::string out;
  bool space = false;
  for (size_t i = 0; i < name.size();) {
    if (const size_t mark = mark_at(name.substr(i))) {
      i += mark;
      continue;
    }
    const auto c = static_cast<unsigned char>(name[i]);
    // No-break space (U+00A0) is white space too.
    const bool nbsp = c == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) == 0xa0;
    if (is_space_or_control(c) || nbsp) {
      space = !out.empty();
      i += nbsp ? 2 : 1;
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += name[i++];
  }
  if (out.size() > kModelNameBytes) {
    size_t cut = kModelNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xc0) == 0x80) --cut;
    out.resize(cut);
    while (!out.empty() && out.back() == ' ') out.pop_back();
  }
  return out;
}

std::vector<std::string> search_words(std::string_view text, size_t max_words) {
  const std::string lower = ascii_lower(text);
  std::vector<std::string> words;
  for (size_t i = 0; i < lower.size() && words.size() < max_words;) {
    if (!is_word_byte(static_cast<unsigned char>(lower[i]))) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < lower.size() && is_word_byte(static_cast<unsigned char>(lower[end]))) ++end;
    size_t length = end - i;
    if (length > 32) {
      length = 32;  // at a character boundary
      while (length > 0 && (static_cast<unsigned char>(lower[i + length]) & 0xc0) == 0x80) --length;
    }
    std::string word = lower.substr(i, length);
    if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
    i = end;
  }
  return words;
}

}  // namespace hv::server
