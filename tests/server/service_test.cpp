#include "server/service.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/hashes.h"
#include "core/product.h"
#include "core/inference_reference.h"
#include "facts/machine_id.h"
#include "http_probe.h"
#include "running_server.h"
#include "server/upload_document.h"
#include "support/loopback_server.h"
#include "test_databases.h"
#include "upload/payload_document.h"
#include "upload/replies.h"
#include "upload_kit.h"

namespace hv::server {
namespace {

using namespace std::chrono_literals;
using testing::StoreKind;

constexpr int64_t kStart = 1'700'000'000;  // 2023-11-14T22:13:20Z

class ServiceTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    auto s = open_store(testing::fresh_database(GetParam()));
    ASSERT_TRUE(s) << s.error();
    store_ = std::move(*s);
    policy_.min_run_seconds = 60;
    policy_.seed_lifetime = 1h;
    policy_.seeds_per_machine = 3;
    policy_.seed_window = 10min;
    server_ = std::make_unique<testing::RunningServer>(*store_, policy_, [this] { return now_.load(); });
    settings_ = testing::settings_for(server_->base());
  }

  RunSeed seed_for(const std::string& machine) {
    auto seed = testing::request_seed_for(machine, settings_);
    EXPECT_TRUE(seed) << seed.error();
    return seed.value_or(RunSeed{});
  }

  platform::HttpReply post(const std::string& url, const std::string& body, const std::string& signature) {
    std::vector<platform::HttpHeader> headers{{"Content-Type", "application/json"}};
    if (!signature.empty()) headers.emplace_back("X-HV-Signature", signature);
    auto reply = platform::http_post(url, headers, body, settings_.http);
    EXPECT_TRUE(reply) << reply.error();
    return reply.value_or(platform::HttpReply{});
  }

  std::optional<testing::RawReply> get(const std::string& path) {
    testing::RawReply reply = testing::http_get(server_->base(), path);
    if (reply.status == 0) return std::nullopt;
    return reply;
  }

  std::atomic<int64_t> now_{kStart};
  ServicePolicy policy_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<testing::RunningServer> server_;
  UploadSettings settings_;
};

size_t count_of(const std::string& text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The refusal text of a reply, read as the program reads it.
std::string error_of(const platform::HttpReply& reply) {
  auto e = read_server_error(reply.body);
  return e && e->error ? *e->error : "<no error member: " + reply.body + ">";
}

// `expected` is the whole text, or its start when it ends with "...".
void expect_error(const platform::HttpReply& reply, const std::string& expected) {
  const std::string error = error_of(reply);
  if (expected.ends_with("...")) {
    EXPECT_TRUE(error.starts_with(expected.substr(0, expected.size() - 3))) << error;
  } else {
    EXPECT_EQ(error, expected);
  }
}

TEST_P(ServiceTest, TheProgramGetsASeedUploadsAndItsRunIsServed) {
  auto seed = request_seed(settings_);
  ASSERT_TRUE(seed) << seed.error();
  EXPECT_TRUE(seed->id.starts_with("sd_"));
  EXPECT_EQ(seed->seed.size(), 64u);
  EXPECT_EQ(seed->issued_at, "2023-11-14T22:13:20Z");
  EXPECT_EQ(seed->expires_at, "2023-11-14T23:13:20Z");
  EXPECT_EQ(seed->min_elapsed_seconds, 60u);

  now_ += 61;
  const UploadPayload payload = testing::payload_for(*seed, machine_id());
  auto receipt = upload_run(payload, settings_);
  ASSERT_TRUE(receipt) << receipt.error();
  EXPECT_TRUE(is_run_id(receipt->id));
  EXPECT_EQ(receipt->receivedAt, "2023-11-14T22:14:21Z");
  EXPECT_EQ(receipt->url, "https://results.example.org/runs/" + receipt->id);

  auto document = get("/api/v1/runs/" + receipt->id);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->status, 200);
  EXPECT_EQ(document->get_header_value("Content-Type"), "application/json");
  // The stored run without what ties it to the machine and the upload.
  const std::string sent = encode_upload_payload(payload);
  EXPECT_EQ(document->body, public_document_text(parse_json(sent).value()));
  for (const char* kept_back : {"\"machineId\"", "\"seed\"", "\"nonce\"", payload.machineId.c_str(),
                                payload.nonce.c_str(), seed->seed.c_str()}) {
    EXPECT_EQ(document->body.find(kept_back), std::string::npos) << kept_back;
  }
  EXPECT_NE(document->body.find("\"seedId\""), std::string::npos);

  auto page = get("/runs/" + receipt->id);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_TRUE(page->get_header_value("Content-Security-Policy").starts_with("default-src 'none'"));
  EXPECT_NE(page->body.find("AMD Ryzen 9 7950X 16-Core Processor"), std::string::npos);
}

struct Attempt {
  UploadPayload payload;
  std::function<std::string(std::string)> edit_body = [](std::string b) { return b; };
  std::function<std::string(const std::string&)> sign = [](const std::string& b) {
    return sign_body(testing::kTestKey, b);
  };
  int64_t wait_seconds = 61;
};

std::string replaced(std::string body, std::string_view from, std::string_view to) {
  const size_t at = body.find(from);
  if (at == std::string::npos) throw std::runtime_error("fragment not in the body: " + std::string(from));
  return body.replace(at, from.size(), to);
}

TEST_P(ServiceTest, EachUploadCheckRefusesWithItsStatusAndReason) {
  struct Case {
    const char* name;
    std::function<void(Attempt&)> change;
    int status;
    std::string error;
  };
  const std::string other_seed(64, 'e');
  const Case cases[] = {
      {"unsigned", [](Attempt& a) { a.sign = [](const std::string&) { return std::string(); }; }, 401,
       "the upload is not signed (no X-HV-Signature header)"},
      {"another key",
       [](Attempt& a) {
         a.sign = [](const std::string& b) { return sign_body("000000000000000000000000000000000000000000000000", b); };
       },
       401, "the upload signature does not match: this program was built with a different upload key"},
      {"signature of other bytes", [](Attempt& a) { a.sign = [](const std::string& b) { return sign_body(testing::kTestKey, b + " "); }; },
       401, "the upload signature does not match: this program was built with a different upload key"},
      {"not JSON", [](Attempt& a) { a.edit_body = [](std::string b) { return b.substr(0, b.size() - 1); }; }, 400,
       "the upload is malformed: ..."},
      {"member given twice",
       [](Attempt& a) {
         a.edit_body = [](std::string b) { return replaced(b, R"("sectionStatus":{"cpu":true)", R"("sectionStatus":{"cpu":true,"cpu":false)"); };
       },
       400, "the upload is malformed: `sectionStatus`: duplicate field `cpu` at line 1 column ..."},
      {"run longer than its seed lives", [](Attempt& a) { a.payload.runDurationSeconds = 3601; }, 422,
       "the run lasted 3601.0 s, longer than the 3600 s its seed lives"},
      {"wrong type",
       [](Attempt& a) { a.edit_body = [](std::string b) { return replaced(b, R"("cpuSingle":51.2,)", R"("cpuSingle":"51.2",)"); }; },
       400, "the upload is malformed: `scores.cpuSingle`: invalid type: string \"51.2\", expected f64 at line 1 column ..."},
      {"machine identifier form", [](Attempt& a) { a.payload.machineId = "MACHINE"; }, 400,
       "the upload is malformed: `machineId` must be 32 lowercase hexadecimal digits"},
      {"nonce form", [](Attempt& a) { a.payload.nonce = "1234"; }, 400,
       "the upload is malformed: `nonce` must be 32 lowercase hexadecimal digits"},
      {"test version", [](Attempt& a) { a.payload.testVersion = "3"; }, 422,
       "this server accepts results of application version 2.0, test set 4 only"},
      {"schema", [](Attempt& a) { a.payload.schema = 3; }, 422,
       "this server accepts results of application version 2.0, test set 4 only"},
      {"local seed", [](Attempt& a) { a.payload.seedId = "qs_00112233445566778899aabbccddeeff"; }, 422,
       "the run used a seed made on this machine because the seed request before the run failed; only runs with a "
       "seed from this server can be checked"},
      {"seed never issued", [](Attempt& a) { a.payload.seedId = "sd_000000000000000000000000"; }, 422,
       "the run's seed was not issued by this server"},
      {"seed id not an id", [](Attempt& a) { a.payload.seedId = "sd/../x"; }, 422,
       "the run's seed was not issued by this server"},
      {"another machine's seed", [](Attempt& a) { a.payload.machineId = testing::test_machine_id(99); }, 422,
       "the run's seed was issued to a different machine"},
      {"seed text", [&](Attempt& a) { a.payload.seed = other_seed; }, 422,
       "the run's seed text is not the one issued under its seed id"},
      {"expired", [](Attempt& a) { a.wait_seconds = 3601; }, 410,
       "the run's seed expired at 2023-11-14T23:13:20Z; start a new run to get a fresh one"},
      {"run too short", [](Attempt& a) { a.payload.runDurationSeconds = 59.94; }, 422,
       "the run lasted 59.9 s, less than the 60 s its seed requires"},
      {"run duration unknown", [](Attempt& a) { a.payload.runDurationSeconds = NAN; }, 422,
       "the run lasted an unknown time, less than the 60 s its seed requires"},
      {"upload too soon", [](Attempt& a) { a.wait_seconds = 30; }, 422,
       "the upload came 30 s after its seed was issued, sooner than the 60 s a run takes at least"},
      {"seed challenge", [](Attempt& a) { a.payload.outputHashes["seedChallenge"] = std::string(64, '0'); }, 422,
       "the output hash `seedChallenge` does not match the run's seed"},
      {"INT8 hash missing", [](Attempt& a) { a.payload.outputHashes.erase("inferenceInt8"); }, 422,
       "the output hash `inferenceInt8` is missing"},
      {"FP16 hash of another seed",
       [&](Attempt& a) {
         a.payload.outputHashes["inferenceFp16"] = inference_hashes(seed_hash(other_seed)).fp16_hash;
       },
       422, "the output hash `inferenceFp16` does not match the run's seed"},
  };
  uint64_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    now_ = kStart;
    const std::string machine = testing::test_machine_id(++n);
    Attempt a{testing::payload_for(seed_for(machine), machine)};
    c.change(a);
    now_ += a.wait_seconds;
    const std::string body = a.edit_body(encode_upload_payload(a.payload));
    const platform::HttpReply reply = post(settings_.upload_url, body, a.sign(body));
    EXPECT_EQ(reply.status, c.status);
    expect_error(reply, c.error);
  }
}

TEST_P(ServiceTest, ASeedAndANonceServeOneUpload) {
  const std::string machine = testing::test_machine_id(1);
  const RunSeed seed = seed_for(machine);
  now_ += 61;
  const UploadPayload first = testing::payload_for(seed, machine);
  const std::string body = encode_upload_payload(first);
  const platform::HttpReply accepted = post(settings_.upload_url, body, sign_body(testing::kTestKey, body));
  ASSERT_EQ(accepted.status, 201) << accepted.body;

  // The same bytes again, and a second run on the same seed.
  const std::string used = "the run's seed was already used by an uploaded run; every run needs a fresh seed";
  const platform::HttpReply replay = post(settings_.upload_url, body, sign_body(testing::kTestKey, body));
  EXPECT_EQ(replay.status, 409);
  EXPECT_EQ(error_of(replay), used);
  auto again = upload_run(testing::payload_for(seed, machine), settings_);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), used);

  // A fresh seed does not make an old nonce new.
  UploadPayload reused = testing::payload_for(seed_for(machine), machine);
  reused.nonce = first.nonce;
  now_ += 61;
  auto nonce = upload_run(reused, settings_);
  ASSERT_FALSE(nonce);
  EXPECT_EQ(nonce.error(), "this upload was already received (its nonce was seen before)");
}

TEST_P(ServiceTest, EachSeedCheckRefusesWithItsStatusAndReason) {
  const std::string machine = testing::test_machine_id(7);
  const std::string good = seed_request_body(machine);
  struct Case {
    const char* name;
    std::string body;
    bool signed_body;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"unsigned", good, false, 401, "the request is not signed (no X-HV-Signature header)"},
      {"not JSON", "appVersion=2.0", true, 400, "the seed request is malformed: ..."},
      {"member missing", R"({"appVersion":"2.0","testVersion":"4"})", true, 400,
       "the seed request is malformed: missing field `machineId` at line 1 column 38"},
      {"member twice", R"({"appVersion":"2.0","appVersion":"2.0","testVersion":"4","machineId":"x"})", true, 400,
       "the seed request is malformed: duplicate field `appVersion` at line 1 column ..."},
      {"machine identifier form", seed_request_body("not-a-machine"), true, 400,
       "the seed request is malformed: `machineId` must be 32 lowercase hexadecimal digits"},
      {"old program", R"({"appVersion":"1.9","testVersion":"3","machineId":")" + machine + "\"}", true, 422,
       "this server accepts results of application version 2.0, test set 4 only"},
      // Exactly the three members: nothing the request does not have.
      {"unknown member", good.substr(0, good.size() - 1) + R"(,"extra":"x"})", true, 400,
       "the seed request is malformed: unknown field `extra`"},
      {"array form", R"(["2.0","4",")" + machine + "\"]", true, 400,
       "the seed request is malformed: it must be a JSON object with the members `appVersion`, `testVersion` "
       "and `machineId`"},
      {"a value that is not a string", R"({"appVersion":"2.0","testVersion":"4","machineId":[1,2,3]})", true, 400,
       "the seed request is malformed: ..."},
      {"past its byte cap, refused unread", R"({"appVersion":"2.0","testVersion":"4","machineId":")" +
           std::string(600, 'a') + "\"}", true, 413,
       "the request body is larger than the 512 bytes this server accepts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::HttpReply reply = post(settings_.seed_url, c.body, c.signed_body ? sign_body(testing::kTestKey, c.body) : "");
    EXPECT_EQ(reply.status, c.status);
    expect_error(reply, c.error);
  }
  const platform::HttpReply wrong_key = post(settings_.seed_url, good, sign_body(std::string(48, '1'), good));
  EXPECT_EQ(wrong_key.status, 401);
}

TEST_P(ServiceTest, TooManySeedsForOneMachineWaitForTheWindow) {
  const std::string machine = testing::test_machine_id(3);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(testing::request_seed_for(machine, settings_));
  const std::string body = seed_request_body(machine);
  const platform::HttpReply refused = post(settings_.seed_url, body, sign_body(testing::kTestKey, body));
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(error_of(refused),
            "too many seeds were requested for this machine in the last 10 minutes; wait a while before starting "
            "another run");
  EXPECT_TRUE(testing::request_seed_for(testing::test_machine_id(4), settings_));
  now_ += 601;
  EXPECT_TRUE(testing::request_seed_for(machine, settings_));
}

TEST_P(ServiceTest, OversizedBodiesAreRefused) {
  const std::string big(2 << 20, ' ');
  const platform::HttpReply too_large = post(settings_.upload_url, big, sign_body(testing::kTestKey, big));
  EXPECT_EQ(too_large.status, 413);
  EXPECT_EQ(error_of(too_large), "the request body is larger than the 1048576 bytes this server accepts");
}

// A run page links to the other runs of its machine and to the median of
// its test set, by run id alone; the median page counts the other machines.
TEST_P(ServiceTest, ARunPageLinksToItsMachinesRunsAndTheMedian) {
  auto upload_as = [&](const std::string& machine) {
    const RunSeed seed = seed_for(machine);
    now_ += 61;
    auto receipt = upload_run(testing::payload_for(seed, machine), settings_);
    EXPECT_TRUE(receipt) << receipt.error();
    return receipt ? receipt->id : std::string();
  };
  const std::string mine = testing::test_machine_id(1);
  const std::string first = upload_as(mine);
  const std::string elsewhere = upload_as(testing::test_machine_id(2));
  const std::string second = upload_as(mine);

  const std::string page = get("/runs/" + second).value().body;
  EXPECT_NE(page.find("<a href=\"/compare/" + first + "/" + second + "\">an earlier run of this machine</a>"),
            std::string::npos);
  EXPECT_NE(page.find("<a href=\"/compare/median/" + second + "\">"), std::string::npos);
  EXPECT_EQ(page.find(elsewhere), std::string::npos);
  EXPECT_EQ(page.find(mine), std::string::npos) << "the machine id is not public";
  EXPECT_NE(get("/runs/" + first).value().body.find("<a href=\"/compare/" + first + "/" + second + "\">a later run"),
            std::string::npos);

  // Two machines: each run is set against the other machine, its own left out.
  const testing::RawReply median = get("/compare/median/" + second).value();
  EXPECT_EQ(median.status, 200);
  EXPECT_NE(median.body.find("median of 1 other machine of test set"), std::string::npos);
  EXPECT_TRUE(median.get_header_value("Content-Security-Policy").starts_with("default-src 'none'"));

  // A hidden run is neither linked nor counted: hiding the machine's latest
  // run ranks it by its earlier one, and hiding that too leaves one machine.
  ASSERT_EQ(store_->hide_run(second).value(), RunChange::Done);
  EXPECT_EQ(get("/runs/" + first).value().body.find("/compare/" + first + "/" + second), std::string::npos);
  EXPECT_NE(get("/compare/median/" + first).value().body.find("median of 1 other machine of"), std::string::npos);
  ASSERT_EQ(store_->hide_run(first).value(), RunChange::Done);
  EXPECT_NE(get("/compare/median/" + elsewhere).value().body.find("no other machine of test set"), std::string::npos);
  EXPECT_EQ(get("/runs/" + elsewhere).value().body.find("/compare/median/"), std::string::npos);
  EXPECT_EQ(get("/compare/median/" + first).value().status, 410);
}

// Three runs of two machines with different single-core rates: a's older
// run (1x), a's latest (2x) and b's (1.5x). Each run is set against the
// other machine alone, and placed among the other machines, never against
// its own machine's run; with every other machine gone there is no median.
TEST_P(ServiceTest, TheMedianPageAndTheStandingsLeaveTheRunsMachineOut) {
  auto upload_as = [&](uint64_t machine, double factor) {
    const std::string id = testing::test_machine_id(machine);
    const RunSeed seed = seed_for(id);
    now_ += 61;
    UploadPayload p = testing::payload_for(seed, id);
    p.scores.cpuSingle *= factor;
    p.scores.cpuMulti *= factor;
    p.kernelStats["cpuSingle"].median *= factor;
    auto receipt = upload_run(p, settings_);
    EXPECT_TRUE(receipt) << receipt.error();
    return receipt ? receipt->id : std::string();
  };
  const std::string a1 = upload_as(1, 1.0);
  const std::string b1 = upload_as(2, 1.5);
  const std::string a2 = upload_as(1, 2.0);
  // The CPU single row's change against the median (a run with itself in
  // the median would read +14.3%, -42.9% and -14.3%) and its standing.
  const struct {
    const std::string& run;
    const char* change;
    const char* standing;
  } cases[] = {
      {a2, "+33.3%", "ahead of the one other machine"},
      {a1, "-33.3%", "behind the one other machine"},
      {b1, "-25.0%", "behind the one other machine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run);
    const std::string page = get("/compare/median/" + c.run).value().body;
    EXPECT_NE(page.find(fmt::format("<dt>Old</dt><dd>median of 1 other machine of test set {}</dd>", kTestVersion)),
              std::string::npos);
    const size_t row = page.find("<tr><td>CPU single</td>");
    ASSERT_NE(row, std::string::npos);
    const std::string cells = page.substr(row, page.find("</tr>", row) - row);
    EXPECT_NE(cells.find(std::string("<td class=\"num\">") + c.change + "</td>"), std::string::npos) << cells;
    const std::string run_page = get("/runs/" + c.run).value().body;
    EXPECT_NE(run_page.find(std::string("<span class=\"rank\">") + c.standing + "</span>"), std::string::npos);
    EXPECT_NE(run_page.find("the median of the other machines of test set"), std::string::npos);
  }

  // Without b, a has no other machine to be set against, by either run.
  ASSERT_EQ(store_->hide_run(b1).value(), RunChange::Done);
  for (const std::string& run : {a1, a2}) {
    SCOPED_TRACE(run);
    const std::string page = get("/compare/median/" + run).value().body;
    EXPECT_NE(page.find(fmt::format("<dt>Old</dt><dd>no other machine of test set {} so far</dd>", kTestVersion)),
              std::string::npos);
    const size_t row = page.find("<tr><td>CPU single</td>");
    ASSERT_NE(row, std::string::npos);
    EXPECT_NE(page.substr(row, page.find("</tr>", row) - row)
                  .find("<td class=\"na\">not comparable: old run: no stored run measured it</td>"),
              std::string::npos);
    const std::string run_page = get("/runs/" + run).value().body;
    EXPECT_NE(run_page.find(fmt::format("The only machine of test set {} so far", kTestVersion)), std::string::npos);
    EXPECT_EQ(run_page.find("/compare/median/"), std::string::npos);
  }
}

// Twelve invented machines against six honest ones of the same processor
// and GPU: the ones whose figures contradict each other are refused with
// the figure named, those far above the model are kept but held back, and
// no honest run's ranking or median moves.
TEST_P(ServiceTest, FabricatedRunsAreRefusedOrHeldBack) {
  uint64_t machine = 100;
  auto upload = [&](const std::function<void(UploadPayload&)>& doctor) {
    const std::string id = testing::test_machine_id(machine++);
    const RunSeed seed = seed_for(id);
    now_ += 61;
    UploadPayload p = testing::payload_for(seed, id);
    doctor(p);
    return upload_run(p, settings_);
  };
  std::vector<std::string> honest;
  for (int i = 0; i < 6; ++i) {
    auto r = upload([](UploadPayload&) {});
    ASSERT_TRUE(r) << r.error();
    honest.push_back(r->id);
  }
  const std::vector<Standing> standing_before = store_->standings(honest[0]).value();
  const std::string median_before = get("/compare/median/" + honest[0]).value().body;

  const struct {
    const char* what;
    std::function<void(UploadPayload&)> doctor;
    const char* refusal;  // the start of the 422 text; empty for a run that is kept
  } invented[] = {
      {"speed-up doubled", [](UploadPayload& p) { p.scores.cpuScale *= 2; },
       "the run's figures contradict each other: `scores.cpuScale` is"},
      {"all-core beyond the cores",
       [](UploadPayload& p) {
         p.scores.cpuMulti = p.scores.cpuSingle * static_cast<double>(p.cores) * 3;
         p.scores.cpuScale = p.scores.cpuMulti / p.scores.cpuSingle;
       },
       "the run's figures contradict each other: `scores.cpuMulti` ("},
      {"single-core without its statistic", [](UploadPayload& p) { p.scores.cpuSingle *= 4; },
       "the run's figures contradict each other: `scores.cpuScale` is"},
      {"sustained apart from its score", [](UploadPayload& p) { p.sustained.cpuMulti += 500; },
       "the run's figures contradict each other: `scores.cpuMultiSustained` is"},
  };
  for (const auto& c : invented) {
    auto r = upload(c.doctor);
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(r.error().starts_with(c.refusal)) << c.what << ": " << r.error();
  }
  // Consistent in themselves, far above every other machine of the model.
  std::vector<std::string> held;
  for (double factor : {1.6, 3.0, 10.0, 1e3, 1e5}) {
    auto r = upload([factor](UploadPayload& p) {
      p.scores.cpuSingle *= factor;
      p.scores.cpuMulti *= factor;
      p.kernelStats["cpuSingle"].median *= factor;
    });
    ASSERT_TRUE(r) << r.error();
    held.push_back(r->id);
  }
  for (double factor : {2.0, 50.0, 1e3}) {
    auto r = upload([factor](UploadPayload& p) { p.scores.fp32 *= factor; });
    ASSERT_TRUE(r) << r.error();
    held.push_back(r->id);
  }
  for (const std::string& id : held) {
    const std::string page = get("/runs/" + id).value().body;
    EXPECT_NE(page.find("<p class=\"unverified\">Unverified: "), std::string::npos) << id;
  }
  EXPECT_NE(get("/runs/" + held[0]).value().body.find("Unverified: CPU single "), std::string::npos);
  EXPECT_NE(get("/runs/" + held[5]).value().body.find("Unverified: GPU FP32 "), std::string::npos);

  EXPECT_EQ(store_->standings(honest[0]).value(), standing_before);
  EXPECT_EQ(get("/compare/median/" + honest[0]).value().body, median_before);
  const std::string model = get("/cpu/AMD%20Ryzen%209%207950X%2016-Core%20Processor").value().body;
  EXPECT_NE(model.find("Processor · 6 machines"), std::string::npos);
  const std::string front = get("/").value().body;
  EXPECT_EQ(count_of(front, "<tr class=\"run\">"), 14u);
  EXPECT_EQ(count_of(front, "<span class=\"unverified\">unverified</span>"), 8u);
  const std::string top = get("/api/v1/top/cpuSingle").value().body;
  EXPECT_NE(top.find("\"machines\":6"), std::string::npos) << top;
}

TEST_P(ServiceTest, BrowsingAddressesBoundWhatTheyRead) {
  const RunSeed seed = seed_for(testing::test_machine_id(1));
  now_ += 61;
  auto receipt = upload_run(testing::payload_for(seed, testing::test_machine_id(1)), settings_);
  ASSERT_TRUE(receipt) << receipt.error();
  const struct {
    std::string path;
    int status;
    std::string part;  // of the body
  } cases[] = {
      {"/", 200, "<tr class=\"run\">"},
      {"/search?q=7950x%20ryzen", 200, "<a href=\"/cpu/AMD%20Ryzen%209%207950X%2016-Core%20Processor\">"},
      {"/search?q=%3Cscript%3E", 200, "No processor or GPU model matches \"&lt;script&gt;\"."},
      {"/search?q=" + std::string(101, 'a'), 400, "A search is at most 100 characters of text."},
      {"/search?q=a%01b", 400, "A search is at most 100 characters of text."},
      {"/search?q=ryzen&page=0", 400, "`page` must be a whole number from 1 to 200"},
      {"/cpu/AMD%20Ryzen%209%207950X%2016-Core%20Processor?run=" + receipt->id, 200, "your run"},
      {"/cpu/AMD(R)%20%20Ryzen%209%207950X%2016-Core%20Processor", 200, "Processor · 1 machine"},
      {"/cpu/Nobody", 404, "No ranked machine has the processor Nobody."},
      {"/cpu/" + std::string(300, 'x'), 404, "that is not the name of a model"},
      {"/cpu/Zen?run=%3Cx%3E", 400, "`run` must be the id of a run"},
      {"/top/cpuSingle", 200, "No model has 3 machines with this figure yet."},
      {"/top/nope", 404, "There is a leaderboard for each of cpuSingle, "},
      {"/api/v1/runs?limit=1", 200, "{\"runs\":[{\"id\":\"" + receipt->id + "\""},
      {"/api/v1/runs?limit=500", 400, "`limit` must be a whole number from 1 to 100"},
      {"/api/v1/runs?before=%3Cx%3E", 400, "`before` must be the id of a run"},
      {"/api/v1/cpu/AMD%20Ryzen%209%207950X%2016-Core%20Processor", 200, "\"machines\":1,\"figures\":{"},
      {"/api/v1/gpu/Nobody", 404, "{\"error\":\"No ranked machine has the GPU Nobody.\"}"},
      {"/api/v1/top/fp32", 200, "\"models\":[]"},
      {"/runs/" + receipt->id, 200,
       "<a href=\"/cpu/AMD%20Ryzen%209%207950X%2016-Core%20Processor?run=" + receipt->id +
           "\">all machines with this processor</a>"},
  };
  for (const auto& c : cases) {
    const testing::RawReply reply = get(c.path).value();
    EXPECT_EQ(reply.status, c.status) << c.path;
    EXPECT_NE(reply.body.find(c.part), std::string::npos) << c.path << ": " << reply.body.substr(0, 400);
  }
  const platform::HttpReply posted = post(server_->base() + "/search", "{}", "");
  EXPECT_EQ(posted.status, 405);
}

// A key file of named keys: a revoked key signs nothing, and a run records
// the key that signed it.
TEST_P(ServiceTest, ARevokedKeySignsNoSeedAndNoUpload) {
  const std::string partner = "0123456789abcdef0123456789abcdef0123456789abcdef";
  ResultsService service(*store_, KeyRing{{"lab", testing::kTestKey, false}, {"partner", partner, true}},
                         "https://results.example.org", policy_, [this] { return now_.load(); });
  const std::string machine = testing::test_machine_id(9);
  const std::string request = seed_request_body(machine);
  const Reply refused = service.issue_seed(request, sign_body(partner, request));
  EXPECT_EQ(refused.status, 403);
  EXPECT_NE(refused.body.find("was withdrawn"), std::string::npos);
  const Reply issued = service.issue_seed(request, sign_body(testing::kTestKey, request));
  ASSERT_EQ(issued.status, 201) << issued.body;
  auto seed = read_seed_response(issued.body).value();
  now_ += 61;
  const std::string body =
      encode_upload_payload(testing::payload_for(RunSeed{*seed.seedId, *seed.seed, "", "", 0}, machine));
  EXPECT_EQ(service.accept_upload(body, sign_body(partner, body)).status, 403);
  ASSERT_EQ(service.accept_upload(body, sign_body(testing::kTestKey, body)).status, 201);
  EXPECT_EQ(store_->list_runs().value().at(0).key_name, "lab");
}

TEST_P(ServiceTest, UnknownRunsAreNotFound) {
  for (const char* path : {"/runs/0123456789abcdef01234567", "/runs/%3Cscript%3E", "/runs/a.b..c"}) {
    auto page = get(path);
    ASSERT_TRUE(page) << path;
    EXPECT_EQ(page->status, 404) << path;
    EXPECT_EQ(page->body.find("<script>"), std::string::npos);
  }
  auto document = get("/api/v1/runs/0123456789abcdef01234567");
  ASSERT_TRUE(document);
  EXPECT_EQ(document->status, 404);
  EXPECT_EQ(document->body, R"({"error":"no stored run has this id"})");
  EXPECT_EQ(get("/elsewhere").value().status, 404);
}

INSTANTIATE_TEST_SUITE_P(BothStores, ServiceTest, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         [](const auto& info) { return testing::store_name(info.param); });

// HTTPS with a certificate from a test authority: the program's own client
// trusts the authority it is given and refuses the server without it.
TEST(ServiceOverHttps, TheProgramTrustsTheTestAuthority) {
  const testing::TlsIdentity authority = testing::make_self_signed("Zembrik test authority", "DNS:authority.test");
  const testing::TlsIdentity leaf = testing::make_signed("127.0.0.1", "IP:127.0.0.1", authority);
  std::string folder = (std::filesystem::temp_directory_path() / "hv-tls-XXXXXX").string();
  ASSERT_TRUE(::mkdtemp(folder.data()));
  auto write = [&](const char* name, const std::string& text) {
    std::ofstream(folder + "/" + name) << text;
    return folder + "/" + name;
  };
  HttpSettings http;
  http.tls_cert = write("server.pem", leaf.cert_pem);
  http.tls_key = write("server.key", leaf.key_pem);
  const std::string ca_file = write("authority.pem", authority.cert_pem);

  auto store = open_store(testing::fresh_database(StoreKind::Sqlite));
  ASSERT_TRUE(store);
  ServicePolicy policy;
  policy.min_run_seconds = 0;
  {
    testing::RunningServer server(**store, policy, system_seconds, http);
    ASSERT_TRUE(server.base().starts_with("https://"));
    UploadSettings settings = testing::settings_for(server.base());

    auto untrusted = request_seed(settings);
    ASSERT_FALSE(untrusted);
    EXPECT_TRUE(untrusted.error().starts_with("could not reach seed endpoint " + settings.seed_url)) << untrusted.error();

    settings.http.ca_file = ca_file;
    auto seed = request_seed(settings);
    ASSERT_TRUE(seed) << seed.error();
    auto receipt = upload_run(testing::payload_for(*seed, machine_id()), settings);
    ASSERT_TRUE(receipt) << receipt.error();
  }
  std::filesystem::remove_all(folder);
}

// What a TLS client of each kind gets: the handshake, and the head of a GET.
struct TlsTry {
  bool connected = false;
  std::string head;
};

TlsTry try_tls(int port, int min_version, int max_version, const char* ciphers,
              const std::string& request = "GET /elsewhere HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n") {
  TlsTry out;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(ctx, min_version);
  SSL_CTX_set_max_proto_version(ctx, max_version);
  if (max_version <= TLS1_2_VERSION) SSL_CTX_set_cipher_list(ctx, ciphers);
  else SSL_CTX_set_ciphersuites(ctx, ciphers);
  SSL* ssl = SSL_new(ctx);
  const int fd = testing::connect_loopback(port);
  SSL_set_fd(ssl, fd);
  out.connected = SSL_connect(ssl) == 1;
  if (out.connected) {
    SSL_write(ssl, request.data(), static_cast<int>(request.size()));
    char buf[4096];
    for (int n; (n = SSL_read(ssl, buf, sizeof buf)) > 0;) out.head.append(buf, static_cast<size_t>(n));
    out.head = out.head.substr(0, out.head.find("\r\n\r\n"));
  }
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  ::close(fd);
  return out;
}

// TLS as a current service offers it: 1.2 and 1.3 only, AEAD ciphers with
// an ephemeral key exchange only, and HSTS on every answer.
TEST(ServiceOverHttps, OffersOnlyCurrentProtocolsAndCiphers) {
  // The test identity has an EC key, so the ECDHE ciphers are ECDSA's.
  const testing::TlsIdentity self = testing::make_self_signed("127.0.0.1", "IP:127.0.0.1");
  std::string folder = (std::filesystem::temp_directory_path() / "hv-tls-XXXXXX").string();
  ASSERT_TRUE(::mkdtemp(folder.data()));
  std::ofstream(folder + "/server.pem") << self.cert_pem;
  std::ofstream(folder + "/server.key") << self.key_pem;
  HttpSettings http;
  http.tls_cert = folder + "/server.pem";
  http.tls_key = folder + "/server.key";
  auto store = open_store(testing::fresh_database(StoreKind::Sqlite));
  ASSERT_TRUE(store);
  {
    testing::RunningServer server(**store, {}, system_seconds, http);
    const int port = testing::port_of(server.base());
    struct Case {
      const char* what;
      int min_version;
      int max_version;
      const char* ciphers;
      bool connects;
    };
    const Case cases[] = {
        {"TLS 1.3", TLS1_3_VERSION, TLS1_3_VERSION, "TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256", true},
        {"TLS 1.2 with ECDHE and GCM", TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256", true},
        {"TLS 1.2 with ChaCha20", TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305", true},
        {"TLS 1.1", TLS1_VERSION, TLS1_1_VERSION, "DEFAULT:@SECLEVEL=0", false},
        {"TLS 1.2 with CBC", TLS1_2_VERSION, TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA384", false},
        {"TLS 1.2 without forward secrecy", TLS1_2_VERSION, TLS1_2_VERSION, "AES128-GCM-SHA256:AES256-GCM-SHA384",
         false},
    };
    for (const Case& c : cases) {
      const TlsTry t = try_tls(port, c.min_version, c.max_version, c.ciphers);
      EXPECT_EQ(t.connected, c.connects) << c.what;
      if (t.connected) {
        EXPECT_NE(t.head.find("\r\nStrict-Transport-Security: max-age=31536000"), std::string::npos) << t.head;
      }
    }
    // So do the refusals of a head, which come before any route.
    const std::pair<std::string, std::string> refused[] = {
        {"GET /elsewhere HTTP/1.1\r\nHost: x\r\nX-Fill: " + std::string(40000, 'a') + "\r\n\r\n", "HTTP/1.1 431 "},
        {"GET /elsewhere HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 400 "},
    };
    for (const auto& [request, status_line] : refused) {
      const TlsTry t = try_tls(port, TLS1_3_VERSION, TLS1_3_VERSION, "TLS_AES_128_GCM_SHA256", request);
      EXPECT_TRUE(t.head.starts_with(status_line)) << t.head;
      EXPECT_NE(t.head.find("\r\nStrict-Transport-Security: max-age=31536000"), std::string::npos) << t.head;
    }
  }
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(check_tls_priorities(kTlsPriorities));
  EXPECT_EQ(check_tls_priorities("NORMAL:+NO-SUCH-THING").error(),
            "GnuTLS cannot read the TLS priorities \"NORMAL:+NO-SUCH-THING\" at \"+NO-SUCH-THING\": The request is "
            "invalid.");
}

}  // namespace
}  // namespace hv::server
