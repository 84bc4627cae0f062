// Page views and uploads of the results service at a large number of stored
// runs: the store is filled with RUNS runs (twelve ranked figures each, a
// small body) in large batches, then UPLOADS real uploads go through the
// service one after another (throughput), then VIEWS page views of those
// runs are timed (median and 99th percentile), then as many comparisons of
// those runs with the medians of their test set. The service is called
// directly, without HTTP, so the figures are those of the store and the page.
//
//   results_pages sqlite|postgres RUNS [UPLOADS] [VIEWS]
//
// PostgreSQL runs as a private cluster in a temporary folder (as in the
// store tests). A measurement for a person to run, never a test.

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <pqxx/pqxx>
#include <random>

#include "core/hashes.h"
#include "postgres_instance.h"
#include "server/service.h"
#include "server/store.h"
#include "server/upload_document.h"
#include "upload/payload_document.h"
#include "upload/protocol.h"
#include "upload/replies.h"
#include "upload_kit.h"

using namespace hv;
using Clock = std::chrono::steady_clock;

namespace {

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p / 100 * static_cast<double>(v.size())))];
}

// Runs lo..hi-1 in one statement each for seeds, runs and figures. The
// figures spread over 100,003 values per name, so ties are few.
std::vector<std::string> fill_statements(uint64_t lo, uint64_t hi) {
  const std::string series = fmt::format(
      "WITH RECURSIVE g(x) AS (SELECT CAST({} AS BIGINT) UNION ALL SELECT x + 1 FROM g WHERE x < {}) ", lo, hi - 1);
  std::string names;
  for (std::string_view n : server::kHeadlineScores) names += fmt::format("{}('{}')", names.empty() ? "" : ",", n);
  return {
      series + "INSERT INTO seeds (id, machine_id, seed, issued_at_seconds, expires_at_seconds, min_elapsed_seconds) "
               "SELECT 'fs' || x, 'm', 's', 0, 0, 0 FROM g",
      series + "INSERT INTO runs (id, seed_id, machine_id, nonce, app_version, test_version, received_at, payload) "
               "SELECT 'fr' || x, 'fs' || x, 'm', 'fn' || x, '2.0', '4', x, '{}' FROM g",
      fmt::format("WITH RECURSIVE g(x) AS (SELECT CAST({} AS BIGINT) UNION ALL SELECT x + 1 FROM g WHERE x < {}), "
                  "f(name) AS (VALUES {}) "
                  "INSERT INTO run_figures (run_id, test_version, name, value) "
                  "SELECT 'fr' || x, '4', name, ((x * 7919 + length(name) * 104729) % 100003) / 1000.0 FROM g, f",
                  lo, hi - 1, names),
  };
}

constexpr uint64_t kBatch = 100'000;

void fill_sqlite(const std::string& path, uint64_t runs) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  for (uint64_t lo = 0; lo < runs; lo += kBatch) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const std::string& s : fill_statements(lo, std::min(runs, lo + kBatch))) {
      char* error = nullptr;
      if (sqlite3_exec(db, s.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        fmt::print(stderr, "fill: {}\n", error ? error : "?");
        std::exit(1);
      }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_exec(db, "ANALYZE", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void fill_postgres(const std::string& url, uint64_t runs) {
  pqxx::connection c(url);
  for (uint64_t lo = 0; lo < runs; lo += kBatch) {
    pqxx::work w(c);
    for (const std::string& s : fill_statements(lo, std::min(runs, lo + kBatch))) w.exec(s);
    w.commit();
  }
  pqxx::nontransaction n(c);
  n.exec("VACUUM ANALYZE");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fmt::print(stderr, "usage: results_pages sqlite|postgres RUNS [UPLOADS] [VIEWS]\n");
    return 2;
  }
  const std::string kind = argv[1];
  const uint64_t runs = std::stoull(argv[2]);
  const size_t uploads = argc > 3 ? std::stoul(argv[3]) : 100;
  const size_t views = argc > 4 ? std::stoul(argv[4]) : 100;

  std::unique_ptr<testing::PostgresInstance> postgres;
  std::filesystem::path folder;
  std::string url;
  if (kind == "postgres") {
    auto started = testing::PostgresInstance::start();
    if (!started) {
      fmt::print(stderr, "{}\n", started.error());
      return 1;
    }
    postgres = std::move(*started);
    url = postgres->url();
  } else {
    folder = std::filesystem::temp_directory_path() / fmt::format("hv-pages-{}", getpid());
    std::filesystem::create_directories(folder);
    url = "sqlite:" + (folder / "results.db").string();
  }
  // The schema first, then the runs in bulk; the store opened again makes
  // its ranking counts from the figures, as for any older database.
  auto t0 = Clock::now();
  if (auto created = server::open_store(url); !created) {
    fmt::print(stderr, "{}\n", created.error());
    return 1;
  }
  if (kind == "postgres") fill_postgres(url, runs);
  else fill_sqlite(url.substr(7), runs);
  auto store = server::open_store(url);
  if (!store) {
    fmt::print(stderr, "{}\n", store.error());
    return 1;
  }
  fmt::print("{}: filled {} runs in {:.1f} s\n", kind, runs, std::chrono::duration<double>(Clock::now() - t0).count());
  std::fflush(stdout);

  int64_t now = 1'700'000'000;
  server::ServicePolicy policy;
  policy.min_run_seconds = 0;
  policy.seeds_per_machine = 1'000'000;
  server::ResultsService service(**store, testing::kTestKey, "https://results.example.org", policy,
                                 [&] { return now; });

  // Bodies are made before the clock starts; each upload is one seed and
  // one store, as the program would send them.
  std::vector<std::string> bodies;
  for (size_t i = 0; i < uploads; ++i) {
    const std::string machine = testing::test_machine_id(i);
    const std::string request = seed_request_body(machine);
    const server::Reply r = service.issue_seed(request, hmac_sha256_hex(testing::kTestKey, request));
    auto seed = read_seed_response(r.body);
    if (r.status != 201 || !seed) {
      fmt::print(stderr, "seed: {} {}\n", r.status, r.body);
      return 1;
    }
    bodies.push_back(encode_upload_payload(
        testing::payload_for(RunSeed{*seed->seedId, *seed->seed, "", "", 0}, machine, 300)));
  }
  now += 400;
  std::vector<std::string> ids;
  std::vector<double> upload_ms;
  t0 = Clock::now();
  for (const std::string& body : bodies) {
    const auto sent = Clock::now();
    const server::Reply r = service.accept_upload(body, hmac_sha256_hex(testing::kTestKey, body));
    upload_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    auto receipt = read_receipt(r.body);
    if (r.status != 201 || !receipt) {
      fmt::print(stderr, "upload: {} {}\n", r.status, r.body);
      return 1;
    }
    ids.push_back(receipt->id);
  }
  const double upload_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  fmt::print("{}: {} uploads at {} runs: {:.1f} uploads/s, p50 {:.2f} ms, p99 {:.2f} ms\n", kind, uploads, runs,
             static_cast<double>(uploads) / upload_seconds, percentile(upload_ms, 50), percentile(upload_ms, 99));
  std::fflush(stdout);

  std::mt19937 pick(7);
  std::vector<double> view_ms;
  for (size_t i = 0; i < views; ++i) {
    const std::string& id = ids[pick() % ids.size()];
    const auto asked = Clock::now();
    const server::Reply page = service.run_page(id);
    view_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    if (page.status != 200) {
      fmt::print(stderr, "page: {}\n", page.status);
      return 1;
    }
  }
  fmt::print("{}: {} page views at {} runs: p50 {:.2f} ms, p99 {:.2f} ms\n", kind, views, runs,
             percentile(view_ms, 50), percentile(view_ms, 99));
  // The median comparison reads each ranked figure's bucket counts and at
  // most two rows of its middle bucket, whatever the number of runs.
  std::vector<double> median_ms;
  for (size_t i = 0; i < views; ++i) {
    const std::string& id = ids[pick() % ids.size()];
    const auto asked = Clock::now();
    const server::Reply page = service.median_compare_page(id);
    median_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    if (page.status != 200) {
      fmt::print(stderr, "median page: {}\n", page.status);
      return 1;
    }
  }
  fmt::print("{}: {} median comparisons at {} runs: p50 {:.2f} ms, p99 {:.2f} ms\n", kind, views, runs,
             percentile(median_ms, 50), percentile(median_ms, 99));
  store->reset();
  if (!folder.empty()) std::filesystem::remove_all(folder);
  return 0;
}
