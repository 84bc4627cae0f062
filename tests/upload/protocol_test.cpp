/*
 * Runs request_seed and upload_run against loopback servers with prepared replies, and checks both
 * what arrives at the server and what the caller gets back. The settings carry the key, the two
 * addresses and the HTTP limits, so a test steers a call by editing them first. Both calls sign
 * the body they send and return a std::expected that holds either the parsed reply or an error
 * text. They differ in how they report a bad reply, which the two reply tables pin. The last test
 * builds the settings from environment variables instead.
 */
#include "upload/protocol.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/report_fixture.h"
#include "facts/machine_id.h"
#include "support/loopback_server.h"
#include "upload/hmac_reference.h"
#include "upload/payload_document.h"
#include "upload/upload_key.h"

namespace hv {
namespace {

using testing::CannedReply;
using testing::LoopbackServer;

// These 48 hex digits can be read as text or as 24 bytes, and the two readings give different
// signatures; the UploadKey test relies on that.
constexpr const char* kKey = "c0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffeec0ffee";
constexpr const char* kSeedPath = "/api/v1/benchmarks/seed";
constexpr const char* kUploadPath = "/api/v1/benchmarks";

// Aims both addresses at one server and leaves the HTTP settings at their defaults. A test that
// needs a size limit, timeout or CA file sets it on the returned copy.
UploadSettings settings_for(const LoopbackServer& server) {
  UploadSettings s;
  s.key = kKey;
  s.seed_url = server.url(kSeedPath);
  s.upload_url = server.url(kUploadPath);
  return s;
}

// The fixed identity takes the clock and the random nonce out of the payload, so its content does
// not change from run to run.
UploadPayload sample_payload() {
  return build_upload_payload(testing::sample_facts(), testing::full_report(),
                              {"00112233445566778899aabbccddeeff", "ffeeddccbbaa99887766554433221100", 1700000000});
}

// The three signed headers, in the order they arrived.
std::vector<std::string> signed_header_names(const testing::ReceivedRequest& r) {
  // Other headers, such as Content-Length, are skipped. The comparison is case-sensitive, so a
  // changed spelling shows up as a missing name, and a header sent twice is listed twice.
  std::vector<std::string> names;
  for (const auto& [name, value] : r.headers) {
    if (name == "Content-Type" || name == "X-HV-Signature" || name == "User-Agent") names.push_back(name);
  }
  return names;
}

// The reference is checked before it is relied on: the 4-byte key takes its padding branch, and
// the 131-byte key, longer than the 64-byte block, its hashing branch. Then sign_body is held
// against a published vector and against the reference.
TEST(UploadKey, SignatureIsHmacSha256OfTheKeyText) {
  // The reference implementation itself, on the RFC 4231 vectors.
  EXPECT_EQ(testing::reference_hmac_sha256("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(testing::reference_hmac_sha256(std::string(131, '\xaa'),
                                           "Test Using Larger Than Block-Size Key - Hash Key First"),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");

  EXPECT_EQ(sign_body("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // Keyed with the 48 characters themselves, not the 24 bytes they spell.
  EXPECT_EQ(sign_body(kKey, "{}"), testing::reference_hmac_sha256(kKey, "{}"));
  // White space around the key, such as a line end picked up from a file, is trimmed before
  // signing; otherwise the same key would give a different signature.
  EXPECT_EQ(sign_body(std::string(" \t") + kKey + "\n", "{}"), sign_body(kKey, "{}"));
  EXPECT_TRUE(upload_key_present(kKey));
  // Trimming leaves nothing of this key, so it counts as absent.
  EXPECT_FALSE(upload_key_present(" \n\t"));
}

TEST(Protocol, WithoutAKeyNothingLeavesTheMachine) {
  // No reply is prepared. The connection count at the end shows that neither call got as far as
  // contacting the server.
  LoopbackServer server(std::vector<CannedReply>{});
  UploadSettings s = settings_for(server);
  for (const char* blank : {"", "  \n"}) {
    s.key = blank;
    auto seed = request_seed(s);
    // ASSERT and not EXPECT, because calling error() on a std::expected that holds a value is
    // undefined behaviour.
    ASSERT_FALSE(seed);
    EXPECT_EQ(seed.error(), "This build has no upload key, so no server seed was requested.");
    auto receipt = upload_run(sample_payload(), s);
    ASSERT_FALSE(receipt);
    EXPECT_EQ(receipt.error(),
              "This build has no upload key, so it cannot send results. Build with HV_UPLOAD_SECRET set.");
  }
  EXPECT_EQ(server.connections(), 0);
}

TEST(Protocol, SeedRequestIsTheSignedCompactBody) {
  LoopbackServer server({{200, R"({"seedId":"s1","seed":"abc"})"}});
  ASSERT_TRUE(request_seed(settings_for(server)));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  const std::string id = machine_id();
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(r.request_line, std::string("POST ") + kSeedPath + " HTTP/1.1");
  EXPECT_EQ(r.body, R"({"appVersion":"2.0","testVersion":"4","machineId":")" + id + "\"}");
  // 51 bytes up to and including the opening quote of the id, 32 for the id and 2 to close make
  // 85. A single space after a colon or comma would break the count.
  EXPECT_EQ(r.body.size(), 85u);
  EXPECT_EQ(r.header("Content-Length"), "85");
  EXPECT_EQ(signed_header_names(r), (std::vector<std::string>{"Content-Type", "X-HV-Signature", "User-Agent"}));
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.header("User-Agent"), "ZembrikHolvane/2.0");
  // Computed over the bytes that arrived, so a body changed between signing and sending would fail
  // here.
  EXPECT_EQ(r.header("X-HV-Signature"), testing::reference_hmac_sha256(kKey, r.body));
  // The signature travels but the key must not; the raw request is searched, not just the body.
  EXPECT_EQ(r.raw.find(kKey), std::string::npos);
}

TEST(Protocol, UploadSendsTheEncodedPayloadSigned) {
  LoopbackServer server({{201, R"({"id":"r1"})"}});
  const UploadPayload payload = sample_payload();
  ASSERT_TRUE(upload_run(payload, settings_for(server)));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.request_line, std::string("POST ") + kUploadPath + " HTTP/1.1");
  // Encoding the same payload a second time must give exactly the bytes that were sent.
  EXPECT_EQ(r.body, encode_upload_payload(payload));
  EXPECT_EQ(signed_header_names(r), (std::vector<std::string>{"Content-Type", "X-HV-Signature", "User-Agent"}));
  EXPECT_EQ(r.header("X-HV-Signature"), testing::reference_hmac_sha256(kKey, r.body));
  // An HTTP client may announce a large body with Expect: 100-continue and wait for a go-ahead;
  // the upload must not do so.
  EXPECT_EQ(r.header("Expect"), "");
  EXPECT_EQ(r.raw.find(kKey), std::string::npos);
}

// Flattens a result to one line so that a table row can state it as text. Missing times leave
// nothing between the bars, and a missing minElapsedSeconds shows as 180.
std::string describe(const std::expected<RunSeed, std::string>& s) {
  if (!s) return "error: " + s.error();
  return "seed " + s->id + "|" + s->seed + "|" + s->issued_at + "|" + s->expires_at + "|" +
         std::to_string(s->min_elapsed_seconds);
}

TEST(Protocol, SeedReplies) {
  struct Case {
    CannedReply reply;
    std::string result;
  };
  // A reply may be an object or an array of all six members in order. Unknown members such as x
  // are ignored, but a repeated one is an error. A body that does not parse is reported as such
  // even with a 429 or 500, so the status is not mentioned there. The column is that of the last
  // character read: ["s1","abc"] is 12 characters long and is rejected at its closing bracket,
  // column 12.
  const std::vector<Case> cases = {
      {{200, R"({"seedId":"s1","seed":"abc"})"}, "seed s1|abc|||180"},
      {{201, R"({"seedId":"s1","seed":"abc","issuedAt":"t0","expiresAt":"t1","minElapsedSeconds":240,"x":[1]})"},
       "seed s1|abc|t0|t1|240"},
      {{200, R"(["s1","abc",null,null,null,null])"}, "seed s1|abc|||180"},
      {{429, R"({"error":"slow down"})"}, "error: slow down"},
      {{429, "Too Many Requests", "text/plain"},
       "error: seed reply did not parse: syntax error while parsing value - invalid literal; last read: 'T' at line 1 "
       "column 1"},
      {{500, "<html><body>oops</body></html>", "text/html"},
       "error: seed reply did not parse: syntax error while parsing value - invalid literal; last read: '<' at line 1 "
       "column 1"},
      {{503, "{}"}, "error: seed endpoint answered 503"},
      // Success needs both members; without them the reply's error, even an empty one.
      {{200, R"({"seedId":"s1"})"}, "error: seed endpoint answered 200"},
      {{200, R"({"seedId":null,"seed":"abc"})"}, "error: seed endpoint answered 200"},
      {{200, R"({"seed":"abc","error":""})"}, "error: "},
      {{200, R"({"seedId":"s1","seed":"abc","seed":"abd"})"},
       "error: seed reply did not parse: duplicate field `seed` at line 1 column 34"},
      {{200, R"(["s1","abc"])"},
       "error: seed reply did not parse: invalid length 2, expected struct SeedResponse with 6 elements at line 1 "
       "column 12"},
      {{200, R"({"seedId":"s1","seed":"abc","minElapsedSeconds":-1})"},
       "error: seed reply did not parse: invalid value: integer `-1`, expected u64 at line 1 column 50"},
  };
  for (const Case& c : cases) {
    // A new server for each row, so no reply or connection is carried over from the row before.
    LoopbackServer server({c.reply});
    EXPECT_EQ(describe(request_seed(settings_for(server))), c.result) << c.reply.body;
  }
}

std::string describe(const std::expected<Receipt, std::string>& r) {
  if (!r) return "error: " + r.error();
  return "receipt " + r->id + "|" + r->receivedAt.value_or("<none>") + "|" + r->url.value_or("<none>");
}

TEST(Protocol, UploadReplies) {
  struct Case {
    CannedReply reply;
    std::string result;
  };
  // With 200 or 201, a body that does not parse still yields a message that the run was accepted.
  // With other statuses the server's own error text is used; if it is empty, repeated or
  // unreadable, the status takes its place. The seed request differs: it reports the parse
  // failure, and passes on even an empty error. An id is required and may not be null, while
  // receivedAt may be. The reply ["not signed"] is the array form of an error.
  const std::vector<Case> cases = {
      {{201, R"({"id":"r1"})"}, "receipt r1|<none>|<none>"},
      {{200, R"({"id":"r1","receivedAt":"2024-05-01T10:00:00Z","url":"https://x/runs/r1","extra":true})"},
       "receipt r1|2024-05-01T10:00:00Z|https://x/runs/r1"},
      {{201, R"(["r1",null,"u"])"}, "receipt r1|<none>|u"},
      {{201, R"({"url":"https://x/runs/r1"})"},
       "error: the server accepted the run but the reply did not parse: missing field `id` at line 1 column 27"},
      {{201, R"({"id":null})"},
       "error: the server accepted the run but the reply did not parse: invalid type: null, expected a string at "
       "line 1 column 10"},
      {{201, R"({"id":"r1","id":"r2"})"},
       "error: the server accepted the run but the reply did not parse: duplicate field `id` at line 1 column 15"},
      {{201, "", "text/plain"},
       "error: the server accepted the run but the reply did not parse: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal at line 1 column 0"},
      {{500, "<html><body>oops</body></html>", "text/html"}, "error: the server answered 500. Try again in a minute."},
      {{429, R"({"error":"slow down"})"}, "error: slow down"},
      {{403, R"(["not signed"])"}, "error: not signed"},
      {{400, R"({"error":""})"}, "error: the server answered 400. Try again in a minute."},
      {{400, R"({"error":"a","error":"b"})"}, "error: the server answered 400. Try again in a minute."},
      // Only 200 and 201 carry a receipt.
      {{202, R"({"id":"r1"})"}, "error: the server answered 202. Try again in a minute."},
  };
  // Built once, since the rows differ in the reply alone.
  const UploadPayload payload = sample_payload();
  for (const Case& c : cases) {
    LoopbackServer server({c.reply});
    EXPECT_EQ(describe(upload_run(payload, settings_for(server))), c.result) << c.reply.body;
  }
}

TEST(Protocol, OversizedReplyCountsAsUnreadable) {
  // Both replies are well-formed JSON, so it is the limit of 1024 bytes that makes them fail. They
  // are served in order, 201 to the first upload and 500 to the second.
  const std::string big = R"({"id":"r1","pad":")" + std::string(4096, 'x') + "\"}";
  LoopbackServer server({{201, big}, {500, R"({"error":")" + std::string(4096, 'x') + "\"}"}});
  UploadSettings s = settings_for(server);
  s.http.body_limit = 1024;
  // The same text as for the empty 201 reply in UploadReplies. Column 0 shows that no part of the
  // oversized body was parsed; a cut-off one would fail at a later column.
  EXPECT_EQ(describe(upload_run(sample_payload(), s)),
            "error: the server accepted the run but the reply did not parse: syntax error while parsing value - "
            "unexpected end of input; expected '[', '{', or a literal at line 1 column 0");
  // The long error text is lost in the same way, so the message falls back to the status.
  EXPECT_EQ(describe(upload_run(sample_payload(), s)), "error: the server answered 500. Try again in a minute.");
}

TEST(Protocol, TransportFailuresNameTheAddress) {
  testing::RefusingPort refusing;
  const std::string closed = "http://127.0.0.1:" + std::to_string(refusing.port());
  // Takes requests but sends no reply, so a call to it ends by its own timeout.
  LoopbackServer silent(std::vector<CannedReply>{{.never_answer = true}});

  struct Case {
    std::string seed_url, upload_url;
    // Prefixes, because the rest can vary: a timeout message goes on with the time that was
    // measured.
    std::string seed_prefix, upload_prefix;
  };
  const std::vector<Case> cases = {
      {closed + kSeedPath, closed + kUploadPath, "could not reach seed endpoint " + closed + kSeedPath + ": ",
       "could not reach " + closed + kUploadPath + ": "},
      {silent.url(kSeedPath), silent.url(kUploadPath),
       "could not reach seed endpoint " + silent.url(kSeedPath) + ": Operation timed out after ",
       "could not reach " + silent.url(kUploadPath) + ": Operation timed out after "},
      // Only web addresses are followed, whatever the override says.
      {"file:///etc/hostname", "file:///etc/hostname", "could not reach seed endpoint file:///etc/hostname: ",
       "could not reach file:///etc/hostname: "},
  };
  for (const Case& c : cases) {
    UploadSettings s;
    s.key = kKey;
    s.seed_url = c.seed_url;
    s.upload_url = c.upload_url;
    // Bounds each call to the silent server; without a short limit those rows would wait for the
    // default timeout.
    s.http.total_timeout = std::chrono::milliseconds(300);
    auto seed = request_seed(s);
    ASSERT_FALSE(seed) << c.seed_url;
    EXPECT_TRUE(seed.error().starts_with(c.seed_prefix)) << seed.error();
    // Some cause must follow the address, but its wording is left open, as it comes from the
    // system or the HTTP library.
    EXPECT_GT(seed.error().size(), c.seed_prefix.size()) << seed.error();
    auto receipt = upload_run(sample_payload(), s);
    ASSERT_FALSE(receipt) << c.upload_url;
    EXPECT_TRUE(receipt.error().starts_with(c.upload_prefix)) << receipt.error();
  }
  // One seed request and one upload: neither call tries again after a timeout.
  EXPECT_EQ(silent.requests().size(), 2u);
}

TEST(Protocol, CertificatesAreVerified) {
  // One identity names the address the servers are reached at, the other a different host. A
  // self-signed certificate is its own issuer, so its PEM file can also serve as the ca_file
  // below.
  const testing::TlsIdentity local = testing::make_self_signed("127.0.0.1", "IP:127.0.0.1");
  const testing::TlsIdentity other = testing::make_self_signed("results.zembrik.example", "DNS:results.zembrik.example");
  const auto dir = std::filesystem::temp_directory_path();
  // The process id in the name keeps test processes that run at the same time from overwriting
  // each other's files.
  const auto local_ca = dir / ("hv-ca-local-" + std::to_string(::getpid()) + ".pem");
  const auto other_ca = dir / ("hv-ca-other-" + std::to_string(::getpid()) + ".pem");
  // The temporary stream is closed at the end of the statement, so the file is complete before a
  // row reads it.
  std::ofstream(local_ca) << local.cert_pem;
  std::ofstream(other_ca) << other.cert_pem;

  struct Case {
    const testing::TlsIdentity* identity;
    std::string ca_file;
    std::string result;  // prefix after the address
  };
  // The rows are an unknown issuer, a known issuer with the right name, and a known issuer with
  // the wrong name. An empty result stands for success.
  const std::vector<Case> cases = {
      {&local, "", "SSL certificate problem: self-signed certificate"},
      // Trusted and issued for this address: the exchange goes through.
      {&local, local_ca.string(), ""},
      // Trusted, but issued for another host name.
      {&other, other_ca.string(), "SSL: no alternative certificate subject name matches target host name '127.0.0.1'"},
  };
  for (const Case& c : cases) {
    LoopbackServer server({{200, R"({"seedId":"s1","seed":"abc"})"}}, c.identity);
    UploadSettings s = settings_for(server);
    s.http.ca_file = c.ca_file;
    auto seed = request_seed(s);
    if (c.result.empty()) {
      EXPECT_TRUE(seed) << seed.error();
      EXPECT_EQ(server.requests().size(), 1u);
    } else {
      ASSERT_FALSE(seed);
      EXPECT_EQ(seed.error(), "could not reach seed endpoint " + s.seed_url + ": " + c.result);
      // The handshake fails before the request goes out, so neither the body nor its signature
      // reaches a server that could not prove who it is.
      EXPECT_TRUE(server.requests().empty());
    }
  }
  std::filesystem::remove(local_ca);
  std::filesystem::remove(other_ca);
}

TEST(Protocol, EndpointsComeFromTheEnvironment) {
  ::unsetenv("HV_SEED_URL");
  ::unsetenv("HV_UPLOAD_URL");
  // Both variables were cleared just before, so values exported in the caller's shell cannot
  // affect this check of the defaults.
  UploadSettings s = build_upload_settings();
  EXPECT_EQ(s.seed_url, "https://results.zembrik.example/api/v1/benchmarks/seed");
  EXPECT_EQ(s.upload_url, "https://results.zembrik.example/api/v1/benchmarks");

  ::setenv("HV_SEED_URL", "http://127.0.0.1:9/seed?x=1 ", 1);
  ::setenv("HV_UPLOAD_URL", "http://127.0.0.1:9/\xC3\xA9", 1);
  // The environment is read afresh by each call, which lets one test go through three sets of
  // values.
  s = build_upload_settings();
  // A valid value is taken as it stands: the space at the end stays, and the non-ASCII character
  // below is not escaped.
  EXPECT_EQ(s.seed_url, "http://127.0.0.1:9/seed?x=1 ");
  EXPECT_EQ(s.upload_url, "http://127.0.0.1:9/\xC3\xA9");

  // Not valid UTF-8 (a lone continuation byte, an overlong slash): the default.
  ::setenv("HV_SEED_URL", "http://127.0.0.1:9/\x80", 1);
  ::setenv("HV_UPLOAD_URL", "http://127.0.0.1:9/\xC0\xAF", 1);
  s = build_upload_settings();
  EXPECT_EQ(s.seed_url, default_seed_url());
  EXPECT_EQ(s.upload_url, default_upload_url());
  ::unsetenv("HV_SEED_URL");
  ::unsetenv("HV_UPLOAD_URL");
}

}  // namespace
}  // namespace hv
