// The budgets of several server processes on one PostgreSQL: kept in the
// database, so that two processes behind one proxy enforce the limits of one.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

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
  auto take = [&](Store& s, std::string_view key, int64_t at_ms) {
    const BudgetCharge charge{std::string(key), 3, 60};
    return !s.take_budgets({&charge, 1}, at_ms).value().has_value();
  };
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

// Tokens a bucket hands out at `at_ms` before it refuses: what it has left.
int tokens_left(Store& store, const BudgetCharge& bucket, int64_t at_ms) {
  int n = 0;
  while (n <= bucket.burst && !store.take_budgets({&bucket, 1}, at_ms).value()) ++n;
  return n;
}

TEST(SharedBudgets, ACombinedChargeTakesFromEveryBucketOrFromNone) {
  const std::string url = testing::fresh_database(testing::StoreKind::Postgres);
  auto store = open_store(url);
  ASSERT_TRUE(store) << store.error();
  const int64_t t0 = 1'800'000'000'000;
  // The address's bucket gets a token back every 300 s, the shared one
  // every 20 s.
  struct Case {
    const char* name;
    int address_taken;  // at t0, of a burst of 2
    int shared_taken;   // at t0, of a burst of 3
    int64_t charged_after_ms;
    std::optional<size_t> spent;  // the combined charge's answer
    int address_left;  // then, at the same time
    int shared_left;
  };
  const Case cases[] = {
      {"neither spent", 1, 2, 0, std::nullopt, 0, 0},
      {"buckets never used", 0, 0, 0, std::nullopt, 1, 2},
      {"address spent", 2, 0, 0, 0, 0, 3},
      {"shared spent", 0, 3, 0, 1, 2, 0},
      {"both spent: the address is named", 2, 3, 0, 0, 0, 0},
      {"address window a millisecond short", 2, 0, 299'999, 0, 0, 3},
      {"address window expired", 2, 0, 300'000, std::nullopt, 0, 2},
      {"shared minute a millisecond short", 0, 3, 19'999, 1, 2, 0},
      {"shared minute expired", 0, 3, 20'000, std::nullopt, 1, 0},
      {"both expired", 2, 3, 300'000, std::nullopt, 0, 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prefix = "case" + std::to_string(++n);
    const BudgetCharge charges[] = {{prefix + " address", 2, 600}, {prefix + " shared", 3, 60}};
    for (int i = 0; i < c.address_taken; ++i) ASSERT_FALSE((*store)->take_budgets({&charges[0], 1}, t0).value());
    for (int i = 0; i < c.shared_taken; ++i) ASSERT_FALSE((*store)->take_budgets({&charges[1], 1}, t0).value());
    const int64_t at = t0 + c.charged_after_ms;
    EXPECT_EQ((*store)->take_budgets(charges, at).value(), c.spent);
    EXPECT_EQ(tokens_left(**store, charges[0], at), c.address_left);
    EXPECT_EQ(tokens_left(**store, charges[1], at), c.shared_left);
  }
  // A bucket of no tokens refuses, whatever the others hold.
  const BudgetCharge none[] = {{"open", 5, 60}, {"closed", 0, 60}};
  EXPECT_EQ((*store)->take_budgets(none, t0).value(), 1u);
  EXPECT_EQ(tokens_left(**store, none[0], t0), 5);
}

TEST(SharedBudgets, ConcurrentChargesFromTwoStoresTakeTheSharedBurstExactly) {
  const std::string url = testing::fresh_database(testing::StoreKind::Postgres);
  auto one = open_store(url);
  auto two = open_store(url);
  ASSERT_TRUE(one && two);
  // Sixteen addresses, each trying fifteen times with a burst of ten, all
  // at one instant against a shared burst of fifty: which charges win is
  // up to the race, how many is not.
  const int64_t now = 1'800'000'000'000;
  const BudgetCharge shared{"seeds", 50, 60};
  constexpr int kClients = 16;
  std::vector<int> taken(kClients, 0);
  std::atomic<int> errors{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kClients; ++t) {
    threads.emplace_back([&, t] {
      Store& store = t % 2 ? **two : **one;
      const BudgetCharge charges[] = {{"address " + std::to_string(t), 10, 600}, shared};
      for (int i = 0; i < 15; ++i) {
        auto spent = store.take_budgets(charges, now);
        if (!spent) ++errors;
        else if (!*spent) ++taken[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(errors.load(), 0) << "no charge waits for another in a circle";
  EXPECT_EQ(std::accumulate(taken.begin(), taken.end(), 0), 50);
  EXPECT_EQ(tokens_left(**one, shared, now), 0);
  for (int t = 0; t < kClients; ++t) {
    EXPECT_LE(taken[t], 10);
    // A charge the shared bucket refused took nothing from the address.
    EXPECT_EQ(tokens_left(**two, {"address " + std::to_string(t), 10, 600}, now), 10 - taken[t]) << t;
  }
}

// The routes' view, in memory (SQLite) and in the database (PostgreSQL).
TEST(Budgets, ADrawThatIsRefusedLeavesEveryBucketAsItWas) {
  for (testing::StoreKind kind : {testing::StoreKind::Sqlite, testing::StoreKind::Postgres}) {
    SCOPED_TRACE(testing::store_name(kind));
    auto store = open_store(testing::fresh_database(kind));
    ASSERT_TRUE(store) << store.error();
    auto budgets = make_budgets(**store, {{"address", 2, std::chrono::minutes(10)}, {"shared", 3, 1min}});
    const BudgetDraw a{0, "198.51.100.1"}, b{0, "198.51.100.2"}, shared{1, ""};
    const BudgetDraw from_a[] = {a, shared}, from_b[] = {b, shared};
    using Spent = std::optional<size_t>;
    EXPECT_EQ(budgets->take(from_a).value(), Spent());
    EXPECT_EQ(budgets->take(from_a).value(), Spent());
    EXPECT_EQ(budgets->take(from_a).value(), Spent(0)) << "the address is spent";
    EXPECT_EQ(budgets->take(from_b).value(), Spent()) << "its refusal left the shared bucket one token";
    EXPECT_EQ(budgets->take(from_b).value(), Spent(1)) << "the shared bucket is spent";
    budgets->give_back(shared);
    EXPECT_EQ(budgets->take(from_b).value(), Spent()) << "the shared refusal left the address one token";
    EXPECT_EQ(budgets->take(from_b).value(), Spent(0)) << "both spent: the first draw is named";
  }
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
