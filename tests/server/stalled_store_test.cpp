// A database that stalls, held by a lock another client keeps: the requests
// that need what it holds are told the store is busy, the rest are answered,
// and the service is back as soon as the lock goes.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>

#include "http_probe.h"
#include "running_server.h"
#include "test_databases.h"
#include "upload/protocol.h"
#include "upload_kit.h"

namespace hv::server {
namespace {

using namespace std::chrono_literals;
using testing::StoreKind;

// Another client of the same database holding a lock until released: on
// SQLite the write lock (readers go on, as WAL lets them), on PostgreSQL
// the runs table itself.
class Stall {
 public:
  Stall(StoreKind kind, const std::string& url) {
    if (kind == StoreKind::Sqlite) {
      EXPECT_EQ(sqlite3_open(url.substr(7).c_str(), &sqlite_), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(sqlite_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    } else {
      pg_ = PQconnectdb(url.c_str());
      PGresult* r = PQexec(pg_, "BEGIN; LOCK TABLE runs IN ACCESS EXCLUSIVE MODE");
      EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(pg_);
      PQclear(r);
    }
  }
  ~Stall() { release(); }
  void release() {
    if (sqlite_) sqlite3_close(sqlite_);  // rolls the transaction back
    if (pg_) PQfinish(pg_);
    sqlite_ = nullptr;
    pg_ = nullptr;
  }

 private:
  sqlite3* sqlite_ = nullptr;
  PGconn* pg_ = nullptr;
};

class StalledStore : public ::testing::TestWithParam<StoreKind> {};

TEST_P(StalledStore, RequestsThatNeedItAreToldItIsBusyAndTheRestAreAnswered) {
  const std::string url = testing::fresh_database(GetParam());
  auto store = open_store(url, 300ms);
  ASSERT_TRUE(store) << store.error();
  ServicePolicy policy;
  policy.min_run_seconds = 0;
  HttpSettings http = testing::open_limits();
  http.store_wait = 300ms;
  http.store_threads = 2;
  testing::RunningServer server(**store, policy, system_seconds, http);
  const UploadSettings settings = testing::settings_for(server.base());
  const std::string machine = testing::test_machine_id(1);
  auto seed = testing::request_seed_for(machine, settings);
  ASSERT_TRUE(seed) << seed.error();
  auto receipt = upload_run(testing::payload_for(*seed, machine), settings);
  ASSERT_TRUE(receipt) << receipt.error();
  const std::string page = "/runs/" + receipt->id;
  auto second_seed = testing::request_seed_for(machine, settings);
  ASSERT_TRUE(second_seed) << second_seed.error();

  Stall stall(GetParam(), url);
  const bool pages_go_on = GetParam() == StoreKind::Sqlite;
  // More requests than store threads, so that some wait for one of them.
  std::vector<std::thread> clients;
  std::atomic<int> busy{0};
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back([&, i] {
      auto refused = testing::request_seed_for(testing::test_machine_id(10 + i), settings);
      if (!refused && refused.error().ends_with("(503): the results store is busy")) ++busy;
      else ADD_FAILURE() << (refused ? std::string("a seed") : refused.error());
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(busy, 4) << "seed requests while the store is held";
  auto upload = upload_run(testing::payload_for(*second_seed, machine), settings);
  ASSERT_FALSE(upload);
  EXPECT_EQ(upload.error(), "the results store is busy");
  EXPECT_EQ(testing::http_get(server.base(), page).status, pages_go_on ? 200 : 503);
  const testing::RawReply health = testing::http_get(server.base(), "/healthz");
  EXPECT_EQ(health.status, pages_go_on ? 200 : 503);
  EXPECT_EQ(health.body, pages_go_on ? "ok\n" : "busy\n");
  const testing::RawReply metrics = testing::http_get(server.base(), "/metrics");
  EXPECT_EQ(metrics.status, 200);
  EXPECT_NE(metrics.body.find("zembrik_results_store_errors_total{kind=\"busy\"}"), std::string::npos);

  stall.release();
  EXPECT_EQ(testing::http_get(server.base(), page).status, 200);
  EXPECT_EQ(testing::http_get(server.base(), "/healthz").body, "ok\n");
  EXPECT_TRUE(testing::request_seed_for(testing::test_machine_id(2), settings));
}

INSTANTIATE_TEST_SUITE_P(BothStores, StalledStore, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         [](const auto& info) { return testing::store_name(info.param); });

}  // namespace
}  // namespace hv::server
