/*
 * Checks the JSON reader at two levels: parse_json(), which turns text into nodes or an error with
 * a position, and RecordReader, which opens a node as a record and reads its fields by index under
 * a presence rule. read_pair() runs both in sequence and folds the outcome into one string, so a
 * table row can state the values or the stage that failed. The record tests compare error texts in
 * full, since wording and position are part of what is checked.
 */
#include "core/json_reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace hv {
namespace {

// A two-member record (`name` text, `count` 32-bit) read with the given rules.
std::string read_pair(std::string_view text, Presence name_rule, Presence count_rule) {
  auto doc = parse_json(text);
  if (!doc) return "parse: " + doc.error();
  auto r = RecordReader::open(*doc, "Pair", {"name", "count"});
  if (!r) return "open: " + r.error();
  // 0 and 1 are positions in the field list given to open(). name is read first, so its error
  // hides one in count.
  auto name = r->string(0, name_rule);
  if (!name) return "name: " + name.error();
  auto count = r->unsigned_int(1, count_rule, 32);
  if (!count) return "count: " + count.error();
  // There are two layers: the outer one holds an error or a result, the inner one is empty for an
  // absent or null field, hence **count.
  return fmt::format("{}/{}", name->value_or("<absent>"), count->has_value() ? std::to_string(**count) : "<absent>");
}

TEST(JsonReader, RecordRules) {
  struct Case {
    const char* text;
    // Defaulted accepts a missing field but not null, Optional accepts both, and Required refuses
    // a missing one. Unknown members are passed over even when repeated, while a repeated known
    // one is an error.
    Presence name_rule, count_rule;
    // Positions point at the last character of the offending token: in the first duplicate case
    // the second key spans columns 13 to 18. A missing field is reported at the closing brace.
    const char* result;
  };
  using P = Presence;
  const Case cases[] = {
      {R"({"name":"a","count":5})", P::Required, P::Required, "a/5"},
      {R"({"count":5,"extra":{"x":[1,2]},"extra":null,"name":"a"})", P::Required, P::Required, "a/5"},
      {R"(["a",5])", P::Required, P::Required, "a/5"},
      {R"({"name":null})", P::Optional, P::Optional, "<absent>/<absent>"},
      {R"({})", P::Defaulted, P::Defaulted, "<absent>/<absent>"},
      {R"({"name":"a","name":"b"})", P::Optional, P::Optional,
       "open: duplicate field `name` at line 1 column 18"},
      {R"({"name":null})", P::Defaulted, P::Optional,
       "name: invalid type: null, expected a string at line 1 column 12"},
      {R"({"count":1})", P::Required, P::Optional, "name: missing field `name` at line 1 column 11"},
      {R"({"name":"a","count":-1})", P::Required, P::Required,
       "count: invalid value: integer `-1`, expected u32 at line 1 column 22"},
      {R"({"name":"a","count":1.5})", P::Required, P::Required,
       "count: invalid type: floating point `1.5`, expected u32 at line 1 column 23"},
      {R"({"name":"a","count":4294967296})", P::Required, P::Required,
       "count: invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
      {R"({"name":"a","count":"5"})", P::Required, P::Required,
       "count: invalid type: string \"5\", expected u32 at line 1 column 23"},
      {R"({"name":5})", P::Required, P::Optional, "name: invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"(["a"])", P::Required, P::Required, "open: invalid length 1, expected struct Pair with 2 elements at line 1 column 5"},
      {R"("a")", P::Required, P::Required, "open: invalid type: string \"a\", expected struct Pair at line 1 column 3"},
      {"{\n  \"name\": \"a\",\n  \"name\": \"b\"\n}", P::Required, P::Required,
       "open: duplicate field `name` at line 3 column 8"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_pair(c.text, c.name_rule, c.count_rule), c.result) << c.text;
}

TEST(JsonReader, SyntaxErrorsNameTheirPosition) {
  using namespace std::string_view_literals;
  struct Case {
    // The sv suffix keeps the text behind an embedded NUL; a plain literal would be measured up to
    // the first one.
    std::string_view text;
    const char* position;
  };
  const Case cases[] = {
      // One value and nothing after it: a NUL byte ends nothing.
      {"{\"a\":1}\0{\"b\":2}"sv, "line 1 column 8"},
      {"{\"a\":\"x\0y\"}"sv, "line 1 column 8"},
      {"\0"sv, "line 1 column 1"},
      {"[1,\n2]\n\0"sv, "line 3 column 1"},
      {"{\"a\":1}{\"a\":1}", "line 1 column 8"},
      {"1 2", "line 1 column 3"},
      {"\"a\" ,", "line 1 column 5"},
      {"[1e999]", "line 1 column 7"},
      {"", "line 1 column 0"},
      {"Too Many Requests", "line 1 column 1"},
      {"{\"a\":1", "line 1 column 6"},
      {"{\"a\":1} x", "line 1 column 9"},
      {"[1,]", "line 1 column 4"},
      {"\n\n  <html>", "line 3 column 3"},
  };
  for (const auto& c : cases) {
    auto doc = parse_json(c.text);
    ASSERT_FALSE(doc) << c.text;
    // Holds in both directions: a text with a NUL must be refused for it, and one without must not
    // be.
    EXPECT_EQ(c.text.find('\0') != std::string_view::npos, doc.error().starts_with("NUL byte")) << doc.error();
    EXPECT_TRUE(doc.error().ends_with(c.position)) << doc.error();
    // json.exception is the marker that nlohmann/json puts in its own messages; it must not reach
    // the caller.
    EXPECT_EQ(doc.error().find("json.exception"), std::string::npos) << doc.error();
  }
}

TEST(JsonReader, DepthLimit) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_json(nested(128)));
  auto deep = parse_json(nested(129));
  ASSERT_FALSE(deep);
  EXPECT_TRUE(deep.error().starts_with("recursion limit exceeded at line 1 column 129")) << deep.error();

  // The array and its elements each count one value.
  EXPECT_TRUE(parse_json("[1,[2],{\"a\":3}]", 128, 6));
  auto many = parse_json("[1,[2],{\"a\":3}]", 128, 5);
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error(), "more than 5 values at line 1 column 14");
}

TEST(JsonReader, ValuesAndLists) {
  auto doc = parse_json(" \n{\"l\":[1,2],\"t\":\"caf\\u00e9\\n\",\"b\":true,\"n\":-3,\"f\":1e2}\n");
  ASSERT_TRUE(doc);
  // Members not named here, b, n and f, are left unread without an error.
  auto r = RecordReader::open(*doc, "All", {"l", "t"});
  ASSERT_TRUE(r);
  auto list = r->node(0, Presence::Required);
  ASSERT_TRUE(list && *list);
  auto items = read_list(**list);
  ASSERT_TRUE(items);
  EXPECT_EQ((*items)->size(), 2u);
  EXPECT_EQ(*r->string(1, Presence::Required).value(), "caf\xc3\xa9\n");
  // items[1] is the member t, a string, which must be refused as a list.
  EXPECT_FALSE(read_list(doc->items[1]));
}

TEST(JsonReader, NumbersAndBooleans) {
  auto doc = parse_json(R"({"u":7,"s":-3,"f":1.5e-7,"b":false,"t":"1","z":null})");
  ASSERT_TRUE(doc);
  // gone is not in the text; open() accepts that, and the presence rule decides when the field is
  // read.
  auto r = RecordReader::open(*doc, "Mixed", {"u", "s", "f", "b", "t", "z", "gone"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->number(0, Presence::Required).value(), 7.0);
  EXPECT_EQ(r->number(1, Presence::Required).value(), -3.0);
  EXPECT_EQ(r->number(2, Presence::Required).value(), 1.5e-7);
  EXPECT_EQ(r->boolean(3, Presence::Required).value(), false);
  // Whole numbers are accepted as f64, but the text "1" is not converted.
  EXPECT_EQ(r->number(4, Presence::Required).error(), "invalid type: string \"1\", expected f64 at line 1 column 42");
  EXPECT_EQ(r->boolean(0, Presence::Required).error(), "invalid type: integer `7`, expected a boolean at line 1 column 6");
  EXPECT_EQ(r->number(5, Presence::Optional).value(), std::nullopt);
  EXPECT_FALSE(r->boolean(5, Presence::Defaulted));
  EXPECT_EQ(r->number(6, Presence::Defaulted).value(), std::nullopt);
  EXPECT_FALSE(r->boolean(6, Presence::Required));
}

}  // namespace
}  // namespace hv
