#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace hv {
namespace {

TEST(Utf8, LossyDecoding) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\x80z", "a" + r + "z"},
      {"\xC0\xAF", r + r},                 // overlong lead bytes are never valid
      {"\xE0\x80\xAF", r + r + r},         // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},         // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xE2\x82", r},                      // truncated at the end: one replacement
      {"\xE2\x82x", r + "x"},
      {"\xF0\x9F\x98", r},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(Utf8, ColumnsAndPrefixes) {
  struct Case {
    std::string text;
    size_t columns;
    std::string prefix_of_3;
  };
  const Case cases[] = {
      {"", 0, ""},
      {"abc", 3, "abc"},
      {"abcd", 4, "abc"},
      {"71 \u00b0C", 5, "71 "},
      {"7\u00b0C!", 4, "7\u00b0C"},    // a two-byte sign is one column, kept whole
      {"\u2026\u2026\u2026\u2026", 4, "\u2026\u2026\u2026"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_columns(c.text), c.columns) << c.text;
    EXPECT_EQ(utf8_prefix(c.text, 3), c.prefix_of_3) << c.text;
  }
  EXPECT_EQ(utf8_prefix("abc", 0), "");
}

}  // namespace
}  // namespace hv
