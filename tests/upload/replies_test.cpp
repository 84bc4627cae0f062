/*
 * Checks how text and ids from server replies are turned into values the program can show or use.
 * Most tests run a table of inputs through one function and print the input when a case fails.
 * Display text and error messages must come out with control characters and broken UTF-8 replaced,
 * run ids are accepted or refused whole, and seed values must come through unaltered.
 */
#include "upload/replies.h"

#include <gtest/gtest.h>

#include "core/utf8.h"

namespace hv {
namespace {

// U+FFFD in UTF-8. The tables wrap literals in std::string before appending it, since two char
// pointers cannot be added.
constexpr const char* kFffd = "\xEF\xBF\xBD";

TEST(Replies, DisplayableServerText) {
  struct Case {
    std::string in, out;
  };
  // One replacement stands for one bad unit, not one byte: the two bytes of U+009B give one, as
  // does the cut-off E2 82, while \r\n gives two. The NUL case passes its length, 5, because the
  // string would otherwise end at "nul".
  const Case cases[] = {
      {"slow down", "slow down"},
      {"a\x1b[2Jb", std::string("a") + kFffd + "[2Jb"},
      {"tab\there\r\n", std::string("tab") + kFffd + "here" + kFffd + kFffd},
      {"del\x7f", std::string("del") + kFffd},
      {"csi\xC2\x9B", std::string("csi") + kFffd},           // U+009B, a C1 control
      {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},                       // U+00A0 is text
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"raw \x86 byte", std::string("raw ") + kFffd + " byte"},  // not UTF-8
      {"cut \xE2\x82", std::string("cut ") + kFffd},
      {std::string("nul\0x", 5), std::string("nul") + kFffd + "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(displayable_server_text(c.in), c.out) << c.in;
}

TEST(Replies, RunIdsThatFitAUrlPath) {
  struct Case {
    const char* id;
    bool fits;
  };
  // "." and ".." are refused because URL resolution treats them as path steps; "..." is an
  // ordinary name.
  const Case cases[] = {
      {"r-42", true}, {"Run_2024.05.01", true}, {"a", true}, {"...", true},
      {"", false},    {".", false},             {"..", false}, {"r/42", false},
      {"r 42", false}, {"r%2F42", false},       {"r?x=1", false}, {"r#x", false},
      {"caf\xC3\xA9", false}, {"r\n42", false},
  };
  for (const Case& c : cases) EXPECT_EQ(run_id_fits_url_path(c.id), c.fits) << c.id;
}

std::string describe(const std::expected<Receipt, std::string>& r) {
  if (!r) return "error: " + r.error();
  return "receipt " + r->id + "|" + r->receivedAt.value_or("<none>") + "|" + r->url.value_or("<none>");
}

TEST(Replies, ReceiptTextsAreMadeSafeAndOddIdsRefused) {
  const std::string refused =
      "error: the server accepted the run but sent a run id that cannot be used in a page address";
  struct Case {
    platform::HttpReply reply;
    std::string result;
  };
  const Case cases[] = {
      {{201, R"({"id":"r-1","receivedAt":"now\u001b[31m","url":"https://x/\u0085"})"},
       std::string("receipt r-1|now") + kFffd + "[31m|https://x/" + kFffd},
      {{201, R"({"id":"../admin"})"}, refused},
      {{201, R"({"id":".."})"}, refused},
      {{201, R"({"id":""})"}, refused},
      {{201, R"({"id":"r 1"})"}, refused},
      {{200, R"({"id":"r\u00e9"})"}, refused},
      {{500, R"({"error":"down\u0007"})"}, std::string("error: down") + kFffd},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(receipt_from_reply(c.reply)), c.result) << c.reply.body;
}

TEST(Replies, ReaderMessagesQuoteTheReplySafely) {
  struct Case {
    std::string body;
    std::string message;
  };
  const Case cases[] = {
      // A byte that is not UTF-8 is quoted by the parser.
      {"\x86", std::string("seed reply did not parse: syntax error while parsing value - invalid literal; last "
                           "read: '") + kFffd + "' at line 1 column 1"},
      // A string value of the wrong type is quoted too.
      {R"({"seedId":"s","seed":"x","minElapsedSeconds":"9\u001b"})",
       std::string("seed reply did not parse: invalid type: string \"9") + kFffd +
           "\", expected u64 at line 1 column 54"},
  };
  for (const Case& c : cases) {
    auto seed = seed_from_reply({200, c.body});
    // Must stop here on success, since error() is only valid when no value is held.
    ASSERT_FALSE(seed);
    EXPECT_EQ(seed.error(), c.message);
    EXPECT_TRUE(is_valid_utf8(seed.error()));
  }
}

TEST(Replies, SeedValuesStayAsTheServerWroteThem) {
  // The server recomputes its hashes from these: nothing in them is replaced.
  auto seed = seed_from_reply({200, R"({"seedId":"s\u0001","seed":"ab\u007fcd","issuedAt":"t\u009b"})"});
  ASSERT_TRUE(seed);
  EXPECT_EQ(seed->id, "s\x01");
  // The literal is split because \x would otherwise take "cd" as more hex digits.
  EXPECT_EQ(seed->seed, "ab\x7f" "cd");
  EXPECT_EQ(seed->issued_at, "t\xC2\x9B");
}

}  // namespace
}  // namespace hv
