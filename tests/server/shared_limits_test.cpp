// The budgets of several server processes on one PostgreSQL: kept in the
// database, so that two processes behind one proxy enforce the limits of one.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "core/hashes.h"
#include "http_probe.h"
#include "running_server.h"
#include "test_databases.h"
#include "upload/protocol.h"
#include "upload_kit.h"

namespace hv::server {
namespace {

using namespace std::chrono_literals;

int64_t rows_of(const std::string& url, const char* query) {
  PGconn* c = PQconnectdb(url.c_str());
  PGresult* r = PQexec(c, query);
  const int64_t n = PQresultStatus(r) == PGRES_TUPLES_OK ? std::stoll(PQgetvalue(r, 0, 0)) : -1;
  PQclear(r);
  PQfinish(c);
  return n;
}

TEST(SharedBudgets, TwoStoresOnOneDatabaseDrawFromOneBucket) {
  const std::string url = testing::fresh_database(testing::StoreKind::Postgres);
  auto one = open_store(url);
  auto two = open_store(url);
  ASSERT_TRUE(one && two);
  ASSERT_TRUE((*one)->shares_budgets());
  const int64_t t0 = 1'800'000'000'000;
  // Three tokens a minute: one every 20 s.
  auto take = [&](Store& s, std::string_view key, int64_t at_ms) { return s.take_budget(key, 3, 60, at_ms).value(); };
  EXPECT_TRUE(take(**one, "a", t0));
  EXPECT_TRUE(take(**two, "a", t0));
  EXPECT_TRUE(take(**one, "a", t0 + 1));
  EXPECT_FALSE(take(**two, "a", t0 + 2));
  EXPECT_TRUE(take(**two, "b", t0 + 2)) << "another key has its own bucket";
  EXPECT_FALSE(take(**one, "a", t0 + 19'000));
  EXPECT_TRUE(take(**one, "a", t0 + 20'001));
  EXPECT_FALSE(take(**two, "a", t0 + 20'002));
  ASSERT_TRUE((*two)->give_back_budget("a", 3));
  EXPECT_TRUE(take(**one, "a", t0 + 20'003));
  // A bucket that is full again has nothing to keep: its row goes at the
  // next sweep, which a later take does.
  EXPECT_EQ(rows_of(url, "SELECT COUNT(*) FROM request_budgets"), 2);
  EXPECT_TRUE(take(**one, "c", t0 + 3'600'000));
  EXPECT_EQ(rows_of(url, "SELECT COUNT(*) FROM request_budgets"), 1);

  auto sqlite = open_store(testing::fresh_database(testing::StoreKind::Sqlite));
  ASSERT_TRUE(sqlite);
  EXPECT_FALSE((*sqlite)->shares_budgets()) << "one process owns a SQLite file, and keeps its budgets itself";
}

std::string seed_request(const std::string& machine, const std::string& client) {
  const std::string body = seed_request_body(machine);
  return testing::raw_post("/api/v1/benchmarks/seed",
                           "Content-Type: application/json\r\nX-HV-Signature: " + sign_body(testing::kTestKey, body) +
                               "\r\nX-Forwarded-For: " + client + "\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\n",
                           body);
}

TEST(SharedBudgets, TwoServersBehindOneProxyHoldThePerAddressLimitsOfOne) {
  const std::string url = testing::fresh_database(testing::StoreKind::Postgres);
  auto store_one = open_store(url);
  auto store_two = open_store(url);
  ASSERT_TRUE(store_one && store_two);
  HttpSettings http = testing::open_limits();
  http.limits.seeds_per_address = 3;
  http.limits.seeds_per_minute = 5;
  http.trusted_proxies = *parse_trusted_proxies("127.0.0.1");
  ServicePolicy policy;
  testing::RunningServer one(**store_one, policy, system_seconds, http);
  testing::RunningServer two(**store_two, policy, system_seconds, http);
  const int ports[] = {testing::port_of(one.base()), testing::port_of(two.base())};
  std::vector<int> statuses;
  for (int i = 0; i < 4; ++i) {
    statuses.push_back(
        testing::round_trip(ports[i % 2], seed_request(testing::test_machine_id(i), "198.51.100.1")).status);
  }
  EXPECT_EQ(statuses, (std::vector<int>{201, 201, 201, 429})) << "one address, alternating servers";
  // The shared minute: two more seeds from another address, then none.
  statuses.clear();
  for (int i = 0; i < 3; ++i) {
    statuses.push_back(
        testing::round_trip(ports[i % 2], seed_request(testing::test_machine_id(10 + i), "198.51.100.2")).status);
  }
  EXPECT_EQ(statuses, (std::vector<int>{201, 201, 503}));
}

}  // namespace
}  // namespace hv::server
