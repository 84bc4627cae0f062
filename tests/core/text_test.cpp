/*
 * Pins trim to Unicode spaces and the byte order mark as well as ASCII space, iequals_ascii to
 * texts of equal length, and join to separators between items only.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(Trim, AsciiAndUnicodeSpace) {
  EXPECT_EQ(trim("  a b \t\n"), "a b");
  EXPECT_EQ(trim("\xc2\xa0x\xe3\x80\x80"), "x");
  EXPECT_EQ(trim("\xef\xbb\xbfname"), "name");
  EXPECT_EQ(trim("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim(" \t "), "");
}

TEST(Text, CaseAndJoin) {
  EXPECT_TRUE(iequals_ascii("C:\\Temp", "c:\\TEMP"));
  EXPECT_FALSE(iequals_ascii("/tmp", "/tmp/"));
  EXPECT_EQ(join({"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(join({}, ", "), "");
}

}  // namespace
}  // namespace hv
