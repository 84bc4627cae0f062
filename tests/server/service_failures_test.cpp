#include <gtest/gtest.h>

#include <filesystem>

#include "core/diagnostics.h"
#include "core/hashes.h"
#include "server/service.h"
#include "server/store.h"
#include "test_databases.h"
#include "upload/payload_document.h"
#include "upload/protocol.h"
#include "upload/replies.h"
#include "upload_kit.h"

namespace hv::server {
namespace {

constexpr int64_t kStart = 1'700'000'000;

enum class Fault { None, IssueSeed, FindSeed, StoreRun, FindRun, Standings, MachineRuns, Medians, UnreadableRun, Browse };

// A real store that fails the one call it is told to, as a database that
// went away in the middle of a request would.
class FailingStore final : public Store {
 public:
  explicit FailingStore(Store& real) : real_(real) {}
  Fault fault = Fault::None;
  std::string store_run_error = "the database file was moved or deleted";

  std::expected<SeedIssue, std::string> issue_seed(const SeedRecord& s, int64_t since, size_t limit) override {
    if (fault == Fault::IssueSeed) return std::unexpected("disk I/O error");
    return real_.issue_seed(s, since, limit);
  }
  std::expected<std::optional<SeedRecord>, std::string> find_seed(std::string_view id) override {
    if (fault == Fault::FindSeed) return std::unexpected("disk I/O error");
    return real_.find_seed(id);
  }
  std::expected<RunStore, std::string> store_run(const RunRecord& run) override {
    if (fault == Fault::StoreRun) return std::unexpected(store_run_error);
    return real_.store_run(run);
  }
  std::expected<std::optional<RunRecord>, std::string> find_run(std::string_view id) override {
    if (fault == Fault::FindRun) return std::unexpected("disk I/O error");
    auto run = real_.find_run(id);
    if (fault == Fault::UnreadableRun && run && *run) (*run)->payload = "{\"chip\":";
    return run;
  }
  std::expected<std::vector<Standing>, std::string> standings(std::string_view id) override {
    if (fault == Fault::Standings) return std::unexpected("disk I/O error");
    return real_.standings(id);
  }
  std::expected<std::vector<MachineRun>, std::string> machine_runs(std::string_view machine, std::string_view except,
                                                                   size_t limit) override {
    if (fault == Fault::MachineRuns) return std::unexpected("disk I/O error");
    return real_.machine_runs(machine, except, limit);
  }
  std::expected<std::vector<FigureMedian>, std::string> medians(std::string_view test_version,
                                                                std::string_view except_machine_id) override {
    if (fault == Fault::Medians) return std::unexpected("disk I/O error");
    return real_.medians(test_version, except_machine_id);
  }
  std::expected<RunChange, std::string> hide_run(std::string_view id) override { return real_.hide_run(id); }
  std::expected<RunChange, std::string> delete_run(std::string_view id) override { return real_.delete_run(id); }
  std::expected<std::vector<RunListing>, std::string> list_runs() override { return real_.list_runs(); }
  std::expected<void, std::string> read_with(const SqlBody& body) override {
    if (fault == Fault::Browse) return std::unexpected("disk I/O error");
    return real_.read_with(body);
  }
  std::expected<void, std::string> write_with(const SqlBody& body) override {
    if (fault == Fault::Browse) return std::unexpected("disk I/O error");
    return real_.write_with(body);
  }

 private:
  Store& real_;
};

class ServiceFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    url_ = testing::fresh_database(testing::StoreKind::Sqlite);
    auto s = open_store(url_);
    ASSERT_TRUE(s) << s.error();
    real_ = std::move(*s);
    failing_ = std::make_unique<FailingStore>(*real_);
    ServicePolicy policy;
    policy.min_run_seconds = 60;
    policy.seed_lifetime = std::chrono::hours(1);
    service_ = std::make_unique<ResultsService>(*failing_, testing::kTestKey, "https://results.example.org", policy,
                                                [this] { return now_; });
  }

  Reply seed_request(const std::string& machine) {
    const std::string body = seed_request_body(machine);
    return service_->issue_seed(body, hmac_sha256_hex(testing::kTestKey, body));
  }

  // A fresh seed and the signed upload of a run with it, 61 s later.
  std::string upload_body(const std::string& machine) {
    const Reply r = seed_request(machine);
    auto reply = read_seed_response(r.body);
    EXPECT_EQ(r.status, 201) << r.body;
    RunSeed seed{reply->seedId.value_or(""), reply->seed.value_or(""), "", "", 60};
    now_ += 61;
    return encode_upload_payload(testing::payload_for(seed, machine));
  }

  Reply upload(const std::string& body) { return service_->accept_upload(body, hmac_sha256_hex(testing::kTestKey, body)); }

  int64_t now_ = kStart;
  std::string url_;
  std::unique_ptr<Store> real_;
  std::unique_ptr<FailingStore> failing_;
  std::unique_ptr<ResultsService> service_;
};

// A store failure is the server's trouble, never a verdict on the client's
// run: 503 to try again, or 500 for a stored run that cannot be read, and no
// receipt for a run that was not kept.
TEST_F(ServiceFailures, StoreFaultsGiveNoReceiptAndNoVerdict) {
  const std::string stored_body = upload_body(testing::test_machine_id(1));
  const Reply stored = upload(stored_body);
  ASSERT_EQ(stored.status, 201) << stored.body;
  const std::string id = read_receipt(stored.body).value().id;

  enum class Request { Seed, Upload, Document, Page, Median };
  struct Case {
    Fault fault;
    Request request;
    int status;
    const char* text;  // in the body
  };
  const Case cases[] = {
      {Fault::IssueSeed, Request::Seed, 503, "the results store is not available; try again in a minute"},
      {Fault::FindSeed, Request::Upload, 503, "the results store is not available; try again in a minute"},
      {Fault::StoreRun, Request::Upload, 503, "the results store is not available; try again in a minute"},
      {Fault::FindRun, Request::Document, 503, "the results store is not available; try again in a minute"},
      {Fault::FindRun, Request::Page, 503, "The results store is not available."},
      {Fault::UnreadableRun, Request::Document, 500, "the stored run could not be read"},
      {Fault::UnreadableRun, Request::Page, 500, "The stored run could not be read."},
      // Standings are a part of the page, not the page: it is served without them.
      {Fault::Standings, Request::Page, 200, "<title>Zembrik Benchmark run "},
      {Fault::MachineRuns, Request::Page, 200, "<title>Zembrik Benchmark run "},
      {Fault::Medians, Request::Median, 503, "The results store is not available."},
  };
  uint64_t machine = 100;
  for (const Case& c : cases) {
    std::string body;
    if (c.request == Request::Upload) body = upload_body(testing::test_machine_id(++machine));
    failing_->fault = c.fault;
    Reply r;
    switch (c.request) {
      case Request::Seed: r = seed_request(testing::test_machine_id(++machine)); break;
      case Request::Upload: r = upload(body); break;
      case Request::Document: r = service_->run_document(id); break;
      case Request::Page: r = service_->run_page(id); break;
      case Request::Median: r = service_->median_compare_page(id); break;
    }
    failing_->fault = Fault::None;
    EXPECT_EQ(r.status, c.status) << static_cast<int>(c.fault) << " " << r.body;
    EXPECT_NE(r.body.find(c.text), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("\"id\""), std::string::npos) << "a receipt: " << r.body;
    if (c.request == Request::Upload) {
      // Nothing was kept, so the same upload is taken once the store is back.
      EXPECT_EQ(upload(body).status, 201);
    }
  }
}

// A stalled store and a full disk say so, and ask for nothing else.
TEST_F(ServiceFailures, AStallAndAFullDiskAreToldApart) {
  const std::pair<std::string, std::pair<int, std::string>> cases[] = {
      {"busy: database is locked", {503, "{\"error\":\"the results store is busy\"}"}},
      {"full: database or disk is full", {507, "{\"error\":\"the results store is full\"}"}},
      {"disk I/O error", {503, "{\"error\":\"the results store is not available; try again in a minute\"}"}},
  };
  uint64_t machine = 200;
  for (const auto& [error, answer] : cases) {
    const std::string body = upload_body(testing::test_machine_id(++machine));
    failing_->fault = Fault::StoreRun;
    failing_->store_run_error = error;
    const Reply r = upload(body);
    EXPECT_EQ(std::pair(r.status, r.body), answer) << error;
  }
  // A full disk fails every upload until someone frees space: the log says
  // so once a minute, not once per request.
  std::vector<std::string> lines;
  {
    ScopedDiagnosticSink sink([&](std::string_view line) { lines.emplace_back(line); });
    failing_->store_run_error = "full: database or disk is full";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(upload(upload_body(testing::test_machine_id(++machine))).status, 507);
  }
  size_t full_lines = 0;
  for (const std::string& line : lines) full_lines += line.find("full: ") != std::string::npos;
  EXPECT_EQ(full_lines, 0u) << "the first full disk of this minute was logged above";
  failing_->fault = Fault::None;
}

// The database file deleted under the running server: the upload that
// would have gone into it is not receipted, and a restart finds no run.
TEST_F(ServiceFailures, AVanishedDatabaseFileGivesNoReceipt) {
  const std::string body = upload_body(testing::test_machine_id(7));
  std::filesystem::remove(url_.substr(7));
  const Reply r = upload(body);
  EXPECT_EQ(r.status, 503) << r.body;
  EXPECT_FALSE(read_receipt(r.body)) << r.body;
}

}  // namespace
}  // namespace hv::server
