#include "server/store.h"
#include "server/sqlite_store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

#include "server/browse_store.h"
#include "test_databases.h"

namespace hv::server {
namespace {

using testing::StoreKind;

SeedRecord seed(std::string id, std::string machine, int64_t issued_at) {
  return {.id = std::move(id),
          .machine_id = std::move(machine),
          .seed = "5eed",
          .issued_at_seconds = issued_at,
          .expires_at_seconds = issued_at + 3600,
          .min_elapsed_seconds = 180};
}

// A run of a machine of its own, unless a test sets the machine: rankings
// count each machine once.
RunRecord run(std::string id, std::string seed_id, std::string nonce,
              std::vector<std::pair<std::string, double>> headline = {}) {
  return {.id = id,
          .seed_id = std::move(seed_id),
          .machine_id = "m-" + id,
          .nonce = std::move(nonce),
          .app_version = "2.0",
          .test_version = "4",
          .received_at = 1700000000,
          .payload = R"({"chip":"Zen \u00e9 ⚡","x":1})",
          .headline = std::move(headline)};
}

class StoreTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    url_ = testing::fresh_database(GetParam());
    auto s = open_store(url_);
    ASSERT_TRUE(s) << s.error();
    store_ = std::move(*s);
  }
  std::string url_;
  std::unique_ptr<Store> store_;
};

TEST_P(StoreTest, SeedsAreLimitedPerMachineWithinTheWindow) {
  // Two seeds per machine since t=100: the third is refused, an older seed
  // does not count, and another machine has its own allowance.
  EXPECT_EQ(store_->issue_seed(seed("s0", "m1", 50), 100, 2).value(), SeedIssue::Issued);
  EXPECT_EQ(store_->issue_seed(seed("s1", "m1", 100), 100, 2).value(), SeedIssue::Issued);
  EXPECT_EQ(store_->issue_seed(seed("s2", "m1", 150), 100, 2).value(), SeedIssue::Issued);
  EXPECT_EQ(store_->issue_seed(seed("s3", "m1", 160), 100, 2).value(), SeedIssue::TooMany);
  EXPECT_EQ(store_->issue_seed(seed("s4", "m2", 160), 100, 2).value(), SeedIssue::Issued);
  EXPECT_FALSE(store_->find_seed("s3").value());

  auto found = store_->find_seed("s2");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->machine_id, "m1");
  EXPECT_EQ((*found)->seed, "5eed");
  EXPECT_EQ((*found)->issued_at_seconds, 150);
  EXPECT_EQ((*found)->expires_at_seconds, 3750);
  EXPECT_EQ((*found)->min_elapsed_seconds, 180u);
  EXPECT_FALSE((*found)->used);
}

TEST_P(StoreTest, ASeedCarriesOneRunAndANonceIsSeenOnce) {
  ASSERT_TRUE(store_->issue_seed(seed("s1", "m1", 0), 0, 10));
  ASSERT_TRUE(store_->issue_seed(seed("s2", "m1", 0), 0, 10));
  EXPECT_EQ(store_->store_run(run("r1", "s1", "n1")).value(), RunStore::Stored);
  EXPECT_EQ(store_->store_run(run("r2", "s1", "n2")).value(), RunStore::SeedUsed);
  EXPECT_EQ(store_->store_run(run("r3", "s2", "n1")).value(), RunStore::NonceSeen);
  EXPECT_TRUE(store_->find_seed("s1").value()->used);
  EXPECT_FALSE(store_->find_seed("s2").value()->used);
  EXPECT_FALSE(store_->find_run("r2").value());
  EXPECT_FALSE(store_->find_run("r3").value());

  // The body comes back byte for byte.
  auto stored = store_->find_run("r1");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->payload, run("r1", "s1", "n1").payload);
  EXPECT_EQ((*stored)->seed_id, "s1");
  EXPECT_EQ((*stored)->nonce, "n1");
  EXPECT_EQ((*stored)->test_version, "4");
  EXPECT_EQ((*stored)->received_at, 1700000000);
  EXPECT_FALSE((*stored)->hidden);
}

TEST_P(StoreTest, StandingsCountLowerAndEqualRunsOfTheSameTestVersion) {
  const double values[] = {10, 20, 20, 30};
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    ASSERT_TRUE(store_->issue_seed(seed("s" + n, "m1", 0), 0, 10));
    ASSERT_EQ(store_->store_run(run("r" + n, "s" + n, "n" + n, {{"cpuSingle", values[i]}, {"fp32", 5}})).value(),
              RunStore::Stored);
  }
  // Another test version is not compared.
  ASSERT_TRUE(store_->issue_seed(seed("old", "m1", 0), 0, 10));
  RunRecord old = run("r-old", "old", "n-old", {{"cpuSingle", 15}});
  old.test_version = "3";
  ASSERT_EQ(store_->store_run(old).value(), RunStore::Stored);

  auto s = store_->standings("r2");
  ASSERT_TRUE(s) << s.error();
  ASSERT_EQ(s->size(), 2u);
  EXPECT_EQ((*s)[0].name, "cpuSingle");
  EXPECT_EQ((*s)[0].below, 1u);
  EXPECT_EQ((*s)[0].equal, 2u);
  EXPECT_EQ((*s)[0].total, 4u);
  EXPECT_EQ((*s)[1].name, "fp32");
  EXPECT_EQ((*s)[1].equal, 4u);
  EXPECT_TRUE(store_->standings("no-such-run").value().empty());
}

// Standings come from bucket counts and one bucket's rows: they must equal
// a plain count, also for values on, just below and just above a bucket's
// bounds, for ties, and after runs leave.
TEST_P(StoreTest, StandingsEqualAPlainCountAcrossBucketBounds) {
  const double values[] = {1.0,  1.0,    1.0078125, 1.015625, std::nextafter(1.015625, 0.0), 2.0, 0.5,
                           1.99, 3.0,    3.0,       100.0,    1e-300,                        1e300, 0.0,
                           7.5,  7.4999, 1.0156251};
  const size_t n = std::size(values);
  for (size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    ASSERT_TRUE(store_->issue_seed(seed("s" + k, "m1", 0), 0, 100));
    ASSERT_EQ(store_->store_run(run("r" + k, "s" + k, "n" + k, {{"cpuSingle", values[i]}})).value(), RunStore::Stored);
  }
  auto check = [&](const std::vector<size_t>& present) {
    for (size_t i : present) {
      uint64_t below = 0, equal = 0;
      for (size_t j : present) {
        below += values[j] < values[i];
        equal += values[j] == values[i];
      }
      auto s = store_->standings("r" + std::to_string(i));
      ASSERT_TRUE(s && s->size() == 1) << i;
      EXPECT_EQ((*s)[0].below, below) << values[i];
      EXPECT_EQ((*s)[0].equal, equal) << values[i];
      EXPECT_EQ((*s)[0].total, present.size()) << values[i];
    }
  };
  std::vector<size_t> all(n);
  for (size_t i = 0; i < n; ++i) all[i] = i;
  check(all);
  ASSERT_EQ(store_->hide_run("r0").value(), RunChange::Done);
  ASSERT_EQ(store_->delete_run("r3").value(), RunChange::Done);
  std::erase(all, 0u);
  std::erase(all, 3u);
  check(all);
}

TEST_P(StoreTest, MachineRunsAreTheOtherVisibleRunsNewestFirst) {
  // r0..r4 of m1 received at 100, 300, 200, 300, 50; r3 hidden; m2's run apart.
  const int64_t received[] = {100, 300, 200, 300, 50};
  for (int i = 0; i < 5; ++i) {
    const std::string k = std::to_string(i);
    ASSERT_TRUE(store_->issue_seed(seed("s" + k, "m1", 0), 0, 10));
    RunRecord r = run("r" + k, "s" + k, "n" + k);
    r.machine_id = "m1";
    r.received_at = received[i];
    ASSERT_EQ(store_->store_run(r).value(), RunStore::Stored);
  }
  ASSERT_TRUE(store_->issue_seed(seed("x", "m2", 0), 0, 10));
  RunRecord elsewhere = run("r-m2", "x", "n-m2");
  elsewhere.machine_id = "m2";
  ASSERT_EQ(store_->store_run(elsewhere).value(), RunStore::Stored);
  ASSERT_EQ(store_->hide_run("r3").value(), RunChange::Done);

  const struct {
    const char* machine;
    const char* except;
    size_t limit;
    std::vector<std::string> ids;
  } cases[] = {
      {"m1", "r2", 20, {"r1", "r0", "r4"}},
      {"m1", "r1", 20, {"r2", "r0", "r4"}},
      {"m1", "r1", 2, {"r2", "r0"}},
      {"m1", "r3", 20, {"r1", "r2", "r0", "r4"}},  // a hidden run's page is never served, but the query holds
      {"m2", "r-m2", 20, {}},
      {"m3", "", 20, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} except {} limit {}", c.machine, c.except, c.limit));
    auto runs = store_->machine_runs(c.machine, c.except, c.limit);
    ASSERT_TRUE(runs) << runs.error();
    std::vector<std::string> ids;
    for (const MachineRun& m : *runs) ids.push_back(m.id);
    EXPECT_EQ(ids, c.ids);
    if (!runs->empty() && c.ids[0] == "r1") {
      EXPECT_EQ((*runs)[0].received_at, 300);
    }
  }
}

// The medians come from bucket counts and at most two rows per figure: they
// must equal the middle of a plain sort, for odd and even counts, one run,
// ties, and values on, just below and just above a bucket's bounds. Each
// case is a test version of its own in one database, so a case that read
// another's figures would show.
TEST_P(StoreTest, MediansEqualAPlainSortedComputation) {
  const double on = 1.015625;  // a bucket's lower bound
  const std::vector<std::vector<double>> cases = {
      {42.0},
      {3.0, 1.0},
      {5.0, 1.0, 3.0},
      {2.0, 2.0, 2.0, 2.0},
      {on, std::nextafter(on, 0.0), std::nextafter(on, 2.0), 1.0, 1.0078125, 2.0},
      {on, std::nextafter(on, 0.0), std::nextafter(on, 2.0), 1.0, 1.0078125},
      {1e-300, 1e300, 7.5, 7.4999, 0.5, 100.0, 3.0, 3.0, 1.99},
      {1.5e308, 1.7e308},  // a sum that overflows
  };
  int serial = 0;
  std::vector<std::vector<std::string>> machines(cases.size());  // each value's, in case order
  for (size_t c = 0; c < cases.size(); ++c) {
    for (double v : cases[c]) {
      const std::string k = std::to_string(serial++);
      ASSERT_TRUE(store_->issue_seed(seed("s" + k, "m" + k, 0), 0, 10));
      RunRecord r = run("r" + k, "s" + k, "n" + k, {{"cpuSingle", v}, {"fp32", v / 2}});
      r.test_version = "v" + std::to_string(c);
      ASSERT_EQ(store_->store_run(r).value(), RunStore::Stored);
      machines[c].push_back(r.machine_id);
    }
  }
  auto expected_median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : v[n / 2 - 1] / 2 + v[n / 2] / 2;
  };
  auto check = [&](size_t c, const std::vector<double>& values, std::string_view except = "") {
    SCOPED_TRACE(fmt::format("case {} without {}", c, except));
    auto m = store_->medians("v" + std::to_string(c), except);
    ASSERT_TRUE(m) << m.error();
    if (values.empty()) {
      EXPECT_TRUE(m->empty()) << "no other machine has the figures";
      return;
    }
    ASSERT_EQ(m->size(), 2u);
    EXPECT_EQ((*m)[0].name, "cpuSingle");
    EXPECT_EQ((*m)[0].value, expected_median(values));
    EXPECT_EQ((*m)[0].machines, values.size());
    std::vector<double> halved;
    for (double v : values) halved.push_back(v / 2);
    EXPECT_EQ((*m)[1].name, "fp32");
    EXPECT_EQ((*m)[1].value, expected_median(halved));
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    check(c, cases[c]);
    // Leaving each machine out in turn steps over its value inside its
    // bucket, also where equal values share it.
    for (size_t i = 0; i < cases[c].size(); ++i) {
      std::vector<double> others = cases[c];
      others.erase(others.begin() + static_cast<std::ptrdiff_t>(i));
      check(c, others, machines[c][i]);
    }
  }
  EXPECT_TRUE(store_->medians("no-such-version", "").value().empty());
  // A machine ranked in another test version leaves nothing out of this one.
  check(1, cases[1], machines[2][0]);

  // Hidden and deleted runs leave the medians: case 2 loses its 5 and case
  // 4 its value on the bound.
  const size_t case2 = cases[0].size() + cases[1].size();
  const size_t case4 = case2 + cases[2].size() + cases[3].size();
  ASSERT_EQ(store_->hide_run("r" + std::to_string(case2)).value(), RunChange::Done);
  ASSERT_EQ(store_->delete_run("r" + std::to_string(case4)).value(), RunChange::Done);
  check(2, {1.0, 3.0});
  check(4, {std::nextafter(on, 0.0), std::nextafter(on, 2.0), 1.0, 1.0078125, 2.0});
}

TEST(RankBucket, BucketBoundsAreTheBucketsOfTheirValues) {
  for (double v : {1e-300, 0.5, 1.0, 1.0078125, 1.015625, std::nextafter(1.015625, 0.0), 1.99, 2.0, 3.0, 7.5, 1e300}) {
    const sql::RankBucket b = sql::rank_bucket(v);
    const sql::BucketBounds bounds = sql::bucket_bounds(b.bucket);
    EXPECT_EQ(bounds.low, b.low) << v;
    EXPECT_LT(v, bounds.high) << v;
    EXPECT_EQ(sql::rank_bucket(bounds.high).bucket, b.bucket + 1) << v;
  }
  const sql::BucketBounds lowest = sql::bucket_bounds(sql::rank_bucket(0).bucket);
  EXPECT_LE(lowest.low, -1e308);
  EXPECT_GT(lowest.high, 0.0);
  EXPECT_LT(sql::rank_bucket(lowest.high).bucket, sql::rank_bucket(1e-300).bucket);
}

TEST(RankBucket, BoundsHoldTheirValues) {
  for (double v : {1e-300, 0.5, 1.0, 1.0078125, 1.015625, std::nextafter(1.015625, 0.0), 1.99, 2.0, 3.0, 7.5, 1e300}) {
    const sql::RankBucket b = sql::rank_bucket(v);
    EXPECT_LE(b.low, v);
    EXPECT_EQ(sql::rank_bucket(b.low).bucket, b.bucket) << v;
    EXPECT_LT(sql::rank_bucket(std::nextafter(b.low, 0.0)).bucket, b.bucket) << v;
  }
  EXPECT_EQ(sql::rank_bucket(0).bucket, sql::rank_bucket(-5).bucket);
  EXPECT_LT(sql::rank_bucket(0).bucket, sql::rank_bucket(1e-300).bucket);
}

// The arithmetic of a median with one value taken away, on values kept in
// memory as the index keeps them: the left-out value's bucket counts one
// less, and the ranks inside it step over the value.
TEST(MediansFromBuckets, LeaveOneValueOut) {
  const double a = 1.0, b = 1.005, c = 1.01;  // one bucket: [1, 1.015625)
  const struct {
    const char* what;
    std::vector<double> values;
    std::optional<double> left_out;
    std::optional<double> median;  // none: the figure has no median
    uint64_t machines;
  } cases[] = {
      {"the run alone", {a}, a, std::nullopt, 0},
      {"two runs, the lower left out", {a, 3.0}, a, 3.0, 1},
      {"two runs, the higher left out", {a, 3.0}, 3.0, a, 1},
      {"two runs in one bucket", {a, b}, a, b, 1},
      {"nothing left out, odd", {a, b, c}, std::nullopt, b, 3},
      {"the middle bucket's middle value, leaving an even count", {0.5, a, b, c, 3.0}, b, a / 2 + c / 2, 4},
      {"the middle bucket's lowest value", {0.5, a, b, c, 3.0}, a, b / 2 + c / 2, 4},
      {"the middle bucket's highest value", {0.5, a, b, c, 3.0}, c, a / 2 + b / 2, 4},
      {"the lowest edge bucket, leaving an odd count", {0.5, a, b, c}, 0.5, b, 3},
      {"the highest edge bucket, leaving an odd count", {a, b, c, 3.0}, 3.0, b, 3},
      {"the lowest edge bucket, even count", {0.5, a, b, c, 3.0}, 0.5, b / 2 + c / 2, 4},
      {"the highest edge bucket, even count", {0.5, a, b, c, 3.0}, 3.0, a / 2 + b / 2, 4},
      {"one of equal values", {a, a, a, 3.0}, a, a, 3},
      {"equal values, the median past them", {a, a, c, c, c}, a, c, 4},
      {"equal values, the median among them", {a, b, b, b, c}, b, b, 4},
      {"a value not above zero", {-1.0, 0.0, a}, 0.0, -0.5 + a / 2, 2},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    std::vector<double> sorted = t.values;
    std::sort(sorted.begin(), sorted.end());
    std::vector<sql::BucketCount> counts;
    for (double v : sorted) {
      const int64_t bucket = sql::rank_bucket(v).bucket;
      if (counts.empty() || counts.back().bucket != bucket) counts.push_back({"cpuSingle", bucket, 0});
      ++counts.back().runs;
    }
    auto in_bucket = [&](const std::string&, const sql::BucketBounds& bounds,
                         uint64_t offset) -> std::expected<std::optional<double>, std::string> {
      for (double v : sorted) {
        if (v < bounds.low || v >= bounds.high) continue;
        if (offset-- == 0) return v;
      }
      return std::nullopt;
    };
    std::vector<sql::LeftOut> left_out;
    if (t.left_out) left_out.push_back({"cpuSingle", *t.left_out});
    auto m = sql::medians_from_buckets(counts, in_bucket, left_out);
    ASSERT_TRUE(m) << m.error();
    if (!t.median) {
      EXPECT_TRUE(m->empty());
      continue;
    }
    ASSERT_EQ(m->size(), 1u);
    EXPECT_EQ((*m)[0].value, *t.median);
    EXPECT_EQ((*m)[0].machines, t.machines);
  }
  // A value left out of a bucket that holds none disagrees with the counts.
  auto none = [](const std::string&, const sql::BucketBounds&,
                 uint64_t) -> std::expected<std::optional<double>, std::string> { return 1.0; };
  auto m = sql::medians_from_buckets({{"cpuSingle", sql::rank_bucket(1.0).bucket, 1}}, none, {{"cpuSingle", 5.0}});
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), "the bucket counts of cpuSingle disagree with its figures");
}

// A database made before the bucket counts has them made when it is opened.
TEST(SqliteStore, CountsTheBucketsOfAnOlderDatabase) {
  const std::string url = testing::fresh_database(StoreKind::Sqlite);
  {
    auto store = open_store(url);
    ASSERT_TRUE(store) << store.error();
    for (int i = 0; i < 3; ++i) {
      const std::string k = std::to_string(i);
      ASSERT_TRUE((*store)->issue_seed(seed("s" + k, "m1", 0), 0, 10));
      ASSERT_TRUE((*store)->store_run(run("r" + k, "s" + k, "n" + k, {{"cpuSingle", 10.0 + i}})));
    }
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(url.substr(7).c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "DROP TABLE figure_buckets", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  auto store = open_store(url);
  ASSERT_TRUE(store) << store.error();
  auto s = (*store)->standings("r2");
  ASSERT_TRUE(s && s->size() == 1);
  EXPECT_EQ((*s)[0].below, 2u);
  EXPECT_EQ((*s)[0].total, 3u);
}

TEST_P(StoreTest, ConcurrentUploadsOfOneSeedStoreOneRun) {
  ASSERT_TRUE(store_->issue_seed(seed("shared", "m1", 0), 0, 100));
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(store_->issue_seed(seed("own" + std::to_string(i), "m1", 0), 0, 100));
  std::atomic<int> stored_shared{0}, stored_own{0}, failed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] {
      const std::string n = std::to_string(i);
      auto a = store_->store_run(run("shared-" + n, "shared", "ns" + n));
      auto b = store_->store_run(run("own-" + n, "own" + n, "no" + n));
      if (!a || !b) ++failed;
      if (a && *a == RunStore::Stored) ++stored_shared;
      if (b && *b == RunStore::Stored) ++stored_own;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(stored_shared, 1);
  EXPECT_EQ(stored_own, 16);
}

TEST_P(StoreTest, ConcurrentUploadsOfOneNonceStoreOneRun) {
  // Different seeds, one nonce: the losers are told the nonce was seen, not
  // that the store failed or that their seed was used.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(store_->issue_seed(seed("s" + std::to_string(i), "m1", 0), 0, 100));
  std::atomic<int> stored{0}, seen{0}, other{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] {
      const std::string n = std::to_string(i);
      auto r = store_->store_run(run("r" + n, "s" + n, "same-nonce"));
      if (r && *r == RunStore::Stored) ++stored;
      else if (r && *r == RunStore::NonceSeen) ++seen;
      else ++other;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(seen, 15);
  EXPECT_EQ(other, 0);
}

TEST_P(StoreTest, ExpiredSeedsWithoutARunAreSweptAsNewOnesAreIssued) {
  // s-old and s-run expire at 3600; s-run carries a run and stays.
  ASSERT_TRUE(store_->issue_seed(seed("s-old", "m1", 0), 0, 10));
  ASSERT_TRUE(store_->issue_seed(seed("s-run", "m2", 0), 0, 10));
  ASSERT_EQ(store_->store_run(run("r1", "s-run", "n1")).value(), RunStore::Stored);
  ASSERT_TRUE(store_->issue_seed(seed("s-live", "m3", 3000), 0, 10));
  EXPECT_TRUE(store_->find_seed("s-old").value()) << "not expired yet at 3000";
  ASSERT_TRUE(store_->issue_seed(seed("s-new", "m4", 3601), 0, 10));
  EXPECT_FALSE(store_->find_seed("s-old").value());
  EXPECT_TRUE(store_->find_seed("s-run").value());
  EXPECT_TRUE(store_->find_seed("s-live").value());
  EXPECT_TRUE(store_->find_seed("s-new").value());
}

TEST_P(StoreTest, AHiddenRunLeavesTheRankingsAndADeletedOneIsGone) {
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    ASSERT_TRUE(store_->issue_seed(seed("s" + n, "m1", i), 0, 10));
    RunRecord r = run("r" + n, "s" + n, "n" + n, {{"cpuSingle", 10.0 * (i + 1)}});
    r.received_at = 100 - i;
    ASSERT_EQ(store_->store_run(r).value(), RunStore::Stored);
  }
  EXPECT_EQ(store_->hide_run("r0").value(), RunChange::Done);
  EXPECT_EQ(store_->hide_run("r0").value(), RunChange::Done);
  EXPECT_EQ(store_->hide_run("nope").value(), RunChange::NoSuchRun);
  EXPECT_TRUE(store_->find_run("r0").value()->hidden);
  EXPECT_FALSE(store_->find_run("r1").value()->hidden);
  EXPECT_TRUE(store_->standings("r0").value().empty());
  auto s = store_->standings("r2");
  ASSERT_TRUE(s && s->size() == 1);
  EXPECT_EQ((*s)[0].below, 1u);
  EXPECT_EQ((*s)[0].total, 2u);

  EXPECT_EQ(store_->delete_run("r1").value(), RunChange::Done);
  EXPECT_EQ(store_->delete_run("r1").value(), RunChange::NoSuchRun);
  EXPECT_FALSE(store_->find_run("r1").value());
  EXPECT_FALSE(store_->find_seed("s1").value()) << "the seed could carry another upload";
  EXPECT_EQ(store_->standings("r2").value()[0].total, 1u);
  EXPECT_EQ(store_->delete_run("r0").value(), RunChange::Done) << "hidden runs can be deleted too";

  auto listed = store_->list_runs();
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].id, "r2");
  EXPECT_EQ((*listed)[0].received_at, 98);
  EXPECT_FALSE((*listed)[0].hidden);
}

TEST_P(StoreTest, RunsOutliveTheStore) {
  ASSERT_TRUE(store_->issue_seed(seed("s1", "m1", 0), 0, 10));
  ASSERT_EQ(store_->store_run(run("r1", "s1", "n1")).value(), RunStore::Stored);
  store_.reset();
  auto reopened = open_store(url_);
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_TRUE((*reopened)->find_run("r1").value());
  EXPECT_TRUE((*reopened)->find_seed("s1").value()->used);
}

// A run of `machine` with a processor and GPU of those names; its payload
// carries the figures the model tables keep.
RunRecord model_run(const std::string& id, const std::string& machine, int64_t received_at, const std::string& cpu,
                    double single, const std::string& gpu = "Radeon 780M", double fp32 = 5000) {
  RunRecord r = run(id, "s-" + id, "n-" + id, {{"cpuSingle", single}, {"fp32", fp32}, {"ramRead", 40.5}});
  r.machine_id = machine;
  r.received_at = received_at;
  r.payload = fmt::format(R"({{"cpuBrand":"{}","gpu":"{}","gpuMemory":"8 GB","os":"Linux","osVersion":"6.1",)"
                          R"("scores":{{"cpuSingle":{},"fp32":{},"ramRead":40.5}}}})",
                          cpu, gpu, single, fp32);
  return r;
}

class BrowseTest : public StoreTest {
 protected:
  void store(const RunRecord& r) {
    ASSERT_TRUE(store_->issue_seed(seed(r.seed_id, r.machine_id, 0), 0, 1000));
    auto stored = store_->store_run(r);
    ASSERT_TRUE(stored) << stored.error();
    ASSERT_EQ(*stored, RunStore::Stored);
  }
  template <typename T, typename F>
  T read(F&& f) {
    T out{};
    auto r = store_->read_with([&](Sql& sql) -> std::expected<void, std::string> {
      auto v = f(sql);
      if (!v) return std::unexpected(v.error());
      out = std::move(*v);
      return {};
    });
    EXPECT_TRUE(r) << r.error();
    return out;
  }
  uint64_t cpu_single_total(const std::string& run_id) {
    const std::vector<Standing> standings = store_->standings(run_id).value();
    for (const Standing& s : standings) {
      if (s.name == "cpuSingle") return s.total;
    }
    return 0;
  }
  std::optional<browse::ModelPage> model(const std::string& name) {
    return read<std::optional<browse::ModelPage>>(
        [&](Sql& sql) { return browse::model_page(sql, ModelKind::Cpu, name); });
  }
};

// Each machine counts once, by its most recent visible run that is not held
// back; its older runs are still placed among the others.
TEST_P(BrowseTest, RankingsCountEachMachineOnceByItsLatestRun) {
  store(model_run("a1", "ma", 100, "Zen", 10));
  store(model_run("a2", "ma", 200, "Zen", 30));
  store(model_run("b1", "mb", 150, "Zen", 20));
  EXPECT_EQ(cpu_single_total("a2"), 2u);
  EXPECT_EQ(cpu_single_total("b1"), 2u);
  // An older run of a stands for a among the other machines: its newer
  // run, 30, is not one of them, also when it is level with it (a0).
  store(model_run("a0", "ma", 50, "Zen", 30));
  const struct {
    const char* run;
    uint64_t below, equal, total;
  } standings[] = {{"a0", 1, 1, 2}, {"a1", 0, 1, 2}, {"a2", 1, 1, 2}, {"b1", 0, 1, 2}};
  for (const auto& c : standings) {
    auto s = store_->standings(c.run).value();
    ASSERT_FALSE(s.empty()) << c.run;
    EXPECT_EQ(s[0], (Standing{"cpuSingle", c.below, c.equal, c.total})) << c.run;
  }
  ASSERT_EQ(store_->delete_run("a0").value(), RunChange::Done);
  auto medians = store_->medians("4", "").value();
  ASSERT_FALSE(medians.empty());
  EXPECT_EQ(medians[0].name, "cpuSingle");
  EXPECT_EQ(medians[0].value, 25);  // 20 and 30, not 10
  EXPECT_EQ(medians[0].machines, 2u);
  EXPECT_EQ(model("Zen")->machines, 2u);
  // Leaving a machine out leaves out the run it is ranked by, whichever of
  // its runs asks.
  EXPECT_EQ(store_->medians("4", "ma").value()[0].value, 20);
  EXPECT_EQ(store_->medians("4", "ma").value()[0].machines, 1u);
  EXPECT_EQ(store_->medians("4", "mb").value()[0].value, 30);

  // Hiding a's latest run ranks a by its earlier one; deleting that too
  // leaves a unranked.
  ASSERT_EQ(store_->hide_run("a2").value(), RunChange::Done);
  EXPECT_EQ(store_->medians("4", "").value()[0].value, 15);
  EXPECT_EQ(store_->medians("4", "mb").value()[0].value, 10);
  EXPECT_EQ(store_->standings("a1").value()[0], (Standing{"cpuSingle", 0, 1, 2}));
  EXPECT_EQ(model("Zen")->figures[0].percentiles[2].second, 10);  // the median of 10 and 20, nearest rank
  ASSERT_EQ(store_->delete_run("a1").value(), RunChange::Done);
  EXPECT_EQ(store_->medians("4", "").value()[0].machines, 1u);
  EXPECT_EQ(model("Zen")->machines, 1u);
  ASSERT_EQ(store_->delete_run("b1").value(), RunChange::Done);
  EXPECT_FALSE(model("Zen")) << "a model without machines has no page";
}

TEST_P(BrowseTest, AnUnverifiedRunIsListedButNotRankedUntilApproved) {
  store(model_run("a1", "ma", 100, "Zen", 10));
  RunRecord held = model_run("a2", "ma", 200, "Zen", 9000);
  held.unverified_reason = "CPU single far above its peers";
  held.key_name = "partner";
  store(held);
  EXPECT_EQ(store_->medians("4", "").value()[0].value, 10) << "a is ranked by its verified run";
  EXPECT_TRUE(store_->standings("a2").value().empty()) << "held back, so not placed";
  const auto rows = read<std::vector<browse::RunRow>>([](Sql& sql) { return browse::runs(sql, {}); });
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "a2");
  EXPECT_TRUE(rows[0].unverified);
  EXPECT_FALSE(rows[1].unverified);
  auto listed = store_->list_runs().value();
  EXPECT_TRUE(listed[1].unverified);
  EXPECT_EQ(listed[1].key_name, "partner");

  auto approved = store_->write_with([](Sql& sql) -> std::expected<void, std::string> {
    auto c = browse::approve(sql, "a2");
    if (!c) return std::unexpected(c.error());
    return {};
  });
  ASSERT_TRUE(approved) << approved.error();
  EXPECT_EQ(store_->medians("4", "").value()[0].value, 9000);
  EXPECT_EQ(store_->medians("4", "").value()[0].machines, 1u);

  uint64_t hidden = 0;
  ASSERT_TRUE(store_->write_with([&](Sql& sql) -> std::expected<void, std::string> {
    auto n = browse::hide_signed_with(sql, "partner");
    if (!n) return std::unexpected(n.error());
    hidden = *n;
    return {};
  }));
  EXPECT_EQ(hidden, 1u);
  EXPECT_TRUE(store_->find_run("a2").value()->hidden);
  EXPECT_EQ(store_->medians("4", "").value()[0].value, 10);
}

TEST_P(BrowseTest, ModelsAreFoundByWordsAndRankedByTheirMedians) {
  // Zen 4 has three machines, Zen 3 two (too few for a leaderboard).
  const struct {
    const char* id;
    const char* cpu;
    double single;
  } runs[] = {{"r1", "AMD Ryzen 9 7950X", 50}, {"r2", "AMD Ryzen 9 7950X", 60}, {"r3", "AMD Ryzen 9 7950X", 55},
              {"r4", "AMD Ryzen 7 5800X", 40}, {"r5", "AMD Ryzen 7 5800X", 42}, {"r6", "Intel Core i7-12700K", 58},
              {"r7", "Intel Core i7-12700K", 52}, {"r8", "Intel Core i7-12700K", 54}};
  int64_t t = 100;
  for (const auto& r : runs) store(model_run(r.id, std::string("m-") + r.id, t++, r.cpu, r.single));

  auto found = [&](const std::vector<std::string>& words) {
    std::vector<std::string> names;
    for (const browse::ModelRow& m :
         read<std::vector<browse::ModelRow>>([&](Sql& sql) { return browse::search(sql, words, 0, 20); })) {
      names.push_back(fmt::format("{} {} {}", kind_path(m.kind), m.name, m.machines));
    }
    return names;
  };
  EXPECT_EQ(found({"ryzen"}), (std::vector<std::string>{"cpu AMD Ryzen 9 7950X 3", "cpu AMD Ryzen 7 5800X 2"}));
  EXPECT_EQ(found({"795", "amd"}), std::vector<std::string>{"cpu AMD Ryzen 9 7950X 3"}) << "words in any order";
  EXPECT_EQ(found({"780m"}), std::vector<std::string>{"gpu Radeon 780M 8"});
  EXPECT_TRUE(found({"ryzen", "intel"}).empty());
  EXPECT_TRUE(found({}).empty());

  const auto top = read<std::vector<browse::LeaderRow>>([](Sql& sql) { return browse::leaderboard(sql, "cpuSingle", 0, 10); });
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].model, "AMD Ryzen 9 7950X");
  EXPECT_EQ(top[0].median, 55);
  EXPECT_EQ(top[0].machines, 3u);
  EXPECT_EQ(top[1].model, "Intel Core i7-12700K");
  EXPECT_EQ(top[1].median, 54);

  const auto page = model("AMD Ryzen 9 7950X");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->machines, 3u);
  ASSERT_EQ(page->figures.size(), 2u);  // CPU single and RAM read; the others were not sent
  EXPECT_EQ(page->figures[0].score, "cpuSingle");
  EXPECT_EQ(page->figures[0].percentiles,
            (std::vector<std::pair<int, double>>{{10, 50}, {25, 50}, {50, 55}, {75, 60}, {90, 60}}));
  const auto peers = read<std::vector<browse::PeerFigure>>(
      [](Sql& sql) { return browse::peers(sql, ModelKind::Cpu, "AMD Ryzen 9 7950X"); });
  ASSERT_FALSE(peers.empty());
  EXPECT_EQ(peers[0].score, "cpuSingle");
  EXPECT_EQ(peers[0].machines, 3u);
  EXPECT_EQ(peers[0].p99, 60);

  // The lists page by the run before which they go on.
  const auto first = read<std::vector<browse::RunRow>>([](Sql& sql) { return browse::runs(sql, {.limit = 3}); });
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].id, "r8");
  const auto next = read<std::vector<browse::RunRow>>(
      [&](Sql& sql) { return browse::runs(sql, {.before = first.back().id, .limit = 3}); });
  ASSERT_EQ(next.size(), 3u);
  EXPECT_EQ(next[0].id, "r5");
  const auto zen3 = read<std::vector<browse::RunRow>>([](Sql& sql) {
    return browse::runs(sql, {.model = std::pair(ModelKind::Cpu, std::string("AMD Ryzen 7 5800X")), .limit = 10});
  });
  ASSERT_EQ(zen3.size(), 2u);
  EXPECT_EQ(zen3[0].id, "r5");
  EXPECT_EQ(zen3[0].cpu_single, 42);
  EXPECT_EQ(zen3[0].ram_read, 40.5);
  EXPECT_EQ(zen3[0].disk_read, std::nullopt);
}

// Statements run on a database behind the store's back, as an older
// server or an operator would.
void exec_on(const std::string& url, const char* statements) {
  if (url.starts_with("sqlite:")) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(url.substr(7).c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, statements, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    return;
  }
  PGconn* c = PQconnectdb(url.c_str());
  PGresult* r = PQexec(c, statements);
  EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
}

// A database made before the rankings by machine, where every run was
// ranked: opening it builds the new tables from the stored runs.
TEST_P(BrowseTest, BuildsTheRankingsByMachineOfAnOlderDatabase) {
  for (const RunRecord& r : {model_run("a1", "ma", 100, "Zen", 10), model_run("a2", "ma", 200, "Zen", 30),
                             model_run("b1", "mb", 150, "Zen", 20)}) {
    store(r);
  }
  store_.reset();
  exec_on(url_,
          "DROP TABLE schema_steps; DROP TABLE run_scores; DROP TABLE run_index; DROP TABLE machine_ranked;"
          "DROP TABLE model_figures; DROP TABLE model_buckets; DROP TABLE model_stats; DROP TABLE models;"
          "DROP TABLE model_words; DROP TABLE unverified_runs; DROP TABLE run_signers;"
          "INSERT INTO run_figures (run_id, test_version, name, value) VALUES ('a1', '4', 'cpuSingle', 10)");
  auto reopened = open_store(url_);
  ASSERT_TRUE(reopened) << reopened.error();
  store_ = std::move(*reopened);
  const auto medians = store_->medians("4", "").value();
  ASSERT_FALSE(medians.empty());
  EXPECT_EQ(medians[0].name, "cpuSingle");
  EXPECT_EQ(medians[0].machines, 2u);
  EXPECT_EQ(medians[0].value, 25);
  ASSERT_TRUE(model("Zen"));
  EXPECT_EQ(model("Zen")->machines, 2u);
  EXPECT_EQ(read<std::vector<browse::RunRow>>([](Sql& sql) { return browse::runs(sql, {}); }).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(BothStores, BrowseTest, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         [](const auto& info) { return testing::store_name(info.param); });

INSTANTIATE_TEST_SUITE_P(BothStores, StoreTest, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         [](const auto& info) { return testing::store_name(info.param); });

// A receipt means the run was kept: a database file that is no longer where
// the server opened it takes no run, whatever happened to it.
TEST(SqliteStore, RefusesToCommitToAFileThatIsNoLongerInPlace) {
  const std::string fates[] = {"deleted", "moved"};
  for (const std::string& fate : fates) {
    const std::string url = testing::fresh_database(StoreKind::Sqlite);
    const std::filesystem::path path = url.substr(7);
    auto store = open_store(url);
    ASSERT_TRUE(store) << store.error();
    ASSERT_TRUE((*store)->issue_seed(seed("s1", "m1", 0), 0, 10));
    ASSERT_TRUE((*store)->issue_seed(seed("s2", "m1", 0), 0, 10));
    if (fate == "deleted") std::filesystem::remove(path);
    if (fate == "moved") std::filesystem::rename(path, path.string() + ".old");
    auto stored = (*store)->store_run(run("r1", "s1", "n1"));
    ASSERT_FALSE(stored) << fate;
    EXPECT_NE(stored.error().find("moved or deleted"), std::string::npos) << stored.error();
    EXPECT_FALSE((*store)->issue_seed(seed("s3", "m1", 0), 0, 10)) << fate;
  }
}

// A database made before the seed columns carried their unit keeps its seeds.
TEST(SqliteStore, RenamesTheColumnsOfAnOlderDatabase) {
  const std::string url = testing::fresh_database(StoreKind::Sqlite);
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(url.substr(7).c_str(), &db), SQLITE_OK);
    const char* old_schema =
        "CREATE TABLE seeds (id TEXT PRIMARY KEY, machine_id TEXT NOT NULL, seed TEXT NOT NULL,"
        " issued_at BIGINT NOT NULL, expires_at BIGINT NOT NULL, min_elapsed_seconds BIGINT NOT NULL);"
        "CREATE INDEX seeds_by_machine ON seeds (machine_id, issued_at);"
        "INSERT INTO seeds VALUES ('s1', 'm1', '5eed', 100, 3700, 180);";
    EXPECT_EQ(sqlite3_exec(db, old_schema, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  auto store = open_store(url);
  ASSERT_TRUE(store) << store.error();
  auto found = (*store)->find_seed("s1");
  ASSERT_TRUE(found && *found) << (found ? "" : found.error());
  EXPECT_EQ((*found)->issued_at_seconds, 100);
  EXPECT_EQ((*found)->expires_at_seconds, 3700);
  EXPECT_EQ((*store)->issue_seed(seed("s2", "m1", 200), 50, 1).value(), SeedIssue::TooMany);
}

TEST(OpenStore, RefusesWhatItCannotUse) {
  const std::pair<std::string, std::string> cases[] = {
      {"mysql://x", "--database wants sqlite:PATH or a postgresql:// address"},
      {"sqlite:", "--database sqlite: needs a file path"},
      {"sqlite:/nonexistent-folder/results.db",
       "cannot open the database /nonexistent-folder/results.db: the folder /nonexistent-folder does not exist"},
      {"postgresql://hv:secret@127.0.0.1:1/x", "cannot use the PostgreSQL database postgresql://hv:***@127.0.0.1:1/x"},
  };
  for (const auto& [url, message] : cases) {
    auto s = open_store(url);
    ASSERT_FALSE(s) << url;
    EXPECT_TRUE(s.error().starts_with(message)) << s.error();
    EXPECT_EQ(s.error().find("secret"), std::string::npos);
  }
}

TEST(OpenStore, SaysWhatStandsBetweenTheServerAndItsDatabaseFile) {
  const std::string path = "/var/lib/zembrik-results/runs.db";
  struct Case {
    DatabaseAccess access;
    std::string message;
  };
  const Case cases[] = {
      {{.user = "zembrik-results"}, ""},
      {{.file_exists = true, .user = "zembrik-results"}, ""},
      {{.folder_exists = false, .user = "zembrik-results"},
       "cannot open the database /var/lib/zembrik-results/runs.db: the folder /var/lib/zembrik-results does not "
       "exist; create it and give user zembrik-results, as whom the server runs, write access to it"},
      {{.file_exists = true, .file_writable = false, .user = "zembrik-results"},
       "cannot open the database /var/lib/zembrik-results/runs.db: permission denied (the server runs as user "
       "zembrik-results); give that user read and write access to the file"},
      {{.folder_writable = false, .user = "zembrik-results"},
       "cannot open the database /var/lib/zembrik-results/runs.db: permission denied (the server runs as user "
       "zembrik-results); give that user write access to /var/lib/zembrik-results, where the database keeps its "
       "log beside the file"},
  };
  for (const Case& c : cases) EXPECT_EQ(database_access_problem(path, c.access).value_or(""), c.message);
}

TEST(OpenStore, DescribeHidesPasswords) {
  EXPECT_EQ(describe_database("postgresql://u:pw@h/db"), "postgresql://u:***@h/db");
  EXPECT_EQ(describe_database("postgresql://u@h/db?password=pw&sslmode=require"),
            "postgresql://u@h/db?password=***&sslmode=require");
  EXPECT_EQ(describe_database("postgresql://h:5432/db"), "postgresql://h:5432/db");
  EXPECT_EQ(describe_database("sqlite:/var/lib/r.db"), "sqlite:/var/lib/r.db");
}

}  // namespace
}  // namespace hv::server
