/*
 * Pins the text the JSON writer produces. Documents are built by chaining add and push on Json
 * values, may be reordered by sort_members, and are then written by to_compact_json or
 * to_pretty_json. The compact writer does not sort on its own: members come out in the order they
 * were added unless sort_members runs first. format_float is also tested alone, because its rules
 * decide how each floating-point number reads.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace hv {
namespace {

struct FloatCase {
  double value;
  const char* text;
};

TEST(FormatFloat, ShortestDigitsPlainOrExponent) {
  // Integral values keep a ".0" in plain notation and -0.0 keeps its sign. Plain notation runs
  // from decimal exponent -5 to 15: 1e-6 and 1e16 are the first powers of ten on either side to
  // switch, and a positive exponent then carries a plus sign.
  const FloatCase cases[] = {
      {2.0, "2.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {100.0, "100.0"},
      {12.34, "12.34"},
      {0.001234, "0.001234"},
      {0.1, "0.1"},
      {0.00001, "0.00001"},  // exponent -5 stays plain
      {1e-6, "1e-6"},
      {2.5e-7, "2.5e-7"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1.5e15, "1500000000000000.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {123456789012345.6, "123456789012345.6"},
      {-3.25, "-3.25"},
      {1.0 / 3.0, "0.3333333333333333"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_float(c.value), c.text) << c.text;
}

TEST(JsonWriter, NonFiniteNumbersAreNull) {
  Json a = Json::array()
               .push(Json::number(std::nan("")))
               .push(Json::number(std::numeric_limits<double>::infinity()))
               .push(Json::number(-std::numeric_limits<double>::infinity()))
               .push(Json::number_or_null(std::optional<double>{}));
  EXPECT_EQ(to_compact_json(a), "[null,null,null,null]");
}

TEST(JsonWriter, StringEscapes) {
  struct Case {
    std::string in;
    const char* out;
  };
  const Case cases[] = {
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"a\tb", R"("a\tb")"},
      {"\b\f\n\r", R"("\b\f\n\r")"},
      {std::string("\x1f"), R"("\u001f")"},
      {std::string("\x01", 1), R"("\u0001")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x7f", "\"\x7f\""},
      {"/", R"("/")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_compact_json(Json::string(c.in)), c.out) << c.out;
}

TEST(JsonWriter, PrettyLayoutAndSortedMembers) {
  Json doc = Json::object()
                 .add("b", Json::integer(2))
                 .add("a", Json::array().push(Json::number(2.0)).push(Json::boolean(true)))
                 .add("empty_list", Json::array())
                 .add("empty_object", Json::object())
                 .add("B", Json::object().add("z", Json()).add("y", Json::string("x")));
  // Sorting reaches nested objects, so y comes before z inside B, but array elements keep their
  // order.
  sort_members(doc);
  EXPECT_EQ(to_pretty_json(doc),
            "{\n"
            "  \"B\": {\n"
            "    \"y\": \"x\",\n"
            "    \"z\": null\n"
            "  },\n"
            "  \"a\": [\n"
            "    2.0,\n"
            "    true\n"
            "  ],\n"
            "  \"b\": 2,\n"
            "  \"empty_list\": [],\n"
            "  \"empty_object\": {}\n"
            "}");
}

TEST(JsonWriter, CompactKeepsDeclarationOrder) {
  Json doc = Json::object().add("z", Json::integer(1)).add("a", Json::array().push(Json::string("s")).push(Json()));
  EXPECT_EQ(to_compact_json(doc), R"({"z":1,"a":["s",null]})");
}

TEST(JsonWriter, MemberNamesSortByteWise) {
  // Upper case sorts before lower case, and non-ASCII after both.
  Json doc = Json::object()
                 .add("llmDecodeBufferBytes", Json())
                 .add("llmDecodeBandwidthGBs", Json())
                 .add("\xc3\xa9", Json())
                 .add("Z", Json());
  // Bytes compare as unsigned: 0xC3 lies above the ASCII letters, whereas as a negative signed
  // char it would come first.
  sort_members(doc);
  EXPECT_EQ(to_compact_json(doc), "{\"Z\":null,\"llmDecodeBandwidthGBs\":null,\"llmDecodeBufferBytes\":null,\"\xc3\xa9\":null}");
}

}  // namespace
}  // namespace hv
