// Page views and uploads of the results service at a large number of stored
// runs: the store is filled with RUNS runs (each of a machine of its own,
// twelve ranked figures each, a small body, 2,000 processor and 200 GPU
// models, with the lists and model tables the browsing pages read) in large
// batches, then UPLOADS real uploads go through the service one after
// another (throughput), then VIEWS views of each page are timed (median and
// 99th percentile): run pages, comparisons with the medians, the front page
// and an older page of it, searches, processor pages and leaderboards. The
// service is called directly, without HTTP, so the figures are those of the
// store and the page. With WRK_SECONDS, the front page is then served over
// HTTP on 127.0.0.1 and `wrk` loads it for that long.
//
//   results_pages sqlite|postgres RUNS [UPLOADS] [VIEWS] [WRK_SECONDS]
//
// PostgreSQL runs as a private cluster in a temporary folder (as in the
// store tests). A measurement for a person to run, never a test.

#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <map>
#include <pqxx/pqxx>
#include <functional>
#include <random>
#include <thread>

#include "core/hashes.h"
#include "postgres_instance.h"
#include "server/browse_figures.h"
#include "server/http_server.h"
#include "server/model_names.h"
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

constexpr uint64_t kCpuModels = 2000;
constexpr uint64_t kGpuModels = 200;

std::string cpu_model(uint64_t x) { return fmt::format("Bench CPU {}", x % kCpuModels); }
std::string gpu_model(uint64_t x) { return fmt::format("Bench GPU {}", x % kGpuModels); }

// The figure `name` of filled run x, as the statements below compute it:
// spread over 100,003 values per name, so ties are few.
double fill_value(uint64_t x, std::string_view name) {
  return static_cast<double>((x * 7919 + name.size() * 104729) % 100003) / 1000.0;
}

std::string value_sql(std::string_view name) {
  return fmt::format("((x * 7919 + {} * 104729) % 100003) / 1000.0", name.size());
}

// Runs lo..hi-1 in one statement each for seeds, runs, figures, the lists
// and the model figures.
std::vector<std::string> fill_statements(uint64_t lo, uint64_t hi) {
  const std::string series = fmt::format(
      "WITH RECURSIVE g(x) AS (SELECT CAST({} AS BIGINT) UNION ALL SELECT x + 1 FROM g WHERE x < {}) ", lo, hi - 1);
  std::string names;
  for (std::string_view n : server::kHeadlineScores) names += fmt::format("{}('{}')", names.empty() ? "" : ",", n);
  const std::string cpu = fmt::format("'Bench CPU ' || (x % {})", kCpuModels);
  const std::string gpu = fmt::format("'Bench GPU ' || (x % {})", kGpuModels);
  std::vector<std::string> out = {
      series + "INSERT INTO seeds (id, machine_id, seed, issued_at_seconds, expires_at_seconds, min_elapsed_seconds) "
               "SELECT 'fs' || x, 'm' || x, 's', 0, 0, 0 FROM g",
      series + "INSERT INTO runs (id, seed_id, machine_id, nonce, app_version, test_version, received_at, payload) "
               "SELECT 'fr' || x, 'fs' || x, 'm' || x, 'fn' || x, '2.0', '4', x, '{}' FROM g",
      fmt::format("WITH RECURSIVE g(x) AS (SELECT CAST({} AS BIGINT) UNION ALL SELECT x + 1 FROM g WHERE x < {}), "
                  "f(name) AS (VALUES {}) "
                  "INSERT INTO run_figures (run_id, test_version, name, value) "
                  "SELECT 'fr' || x, '4', name, ((x * 7919 + length(name) * 104729) % 100003) / 1000.0 FROM g, f",
                  lo, hi - 1, names),
      series + fmt::format("INSERT INTO machine_ranked (machine_id, run_id, cpu_model, gpu_model) "
                           "SELECT 'm' || x, 'fr' || x, {}, {} FROM g",
                           cpu, gpu),
      series + fmt::format("INSERT INTO run_index (run_id, received_at, cpu_model, gpu_model, os, cpu_single, "
                           "cpu_multi, ram_read, disk_read, fp32, unverified) "
                           "SELECT 'fr' || x, x, {}, {}, 'Linux 6.1', {}, {}, {}, {}, {}, 0 FROM g",
                           cpu, gpu, value_sql("cpuSingle"), value_sql("cpuMulti"), value_sql("ramRead"),
                           value_sql("diskRead"), value_sql("fp32")),
  };
  for (const server::ModelFigure& f : server::model_figures()) {
    if (f.score != "cpuSingle" && f.score != "cpuMulti" && f.score != "ramRead" && f.score != "fp32") continue;
    const bool is_cpu = f.kind == server::ModelKind::Cpu;
    out.push_back(series + fmt::format("INSERT INTO model_figures (run_id, kind, model, name, value) "
                                       "SELECT 'fr' || x, '{}', {}, '{}', {} FROM g",
                                       is_cpu ? "cpu" : "gpu", is_cpu ? cpu : gpu, f.score, value_sql(f.score)));
  }
  return out;
}

// The model tables that hold counts and medians, computed here from the same
// values as the statements write, in statements of many rows each.
std::vector<std::string> model_statements(uint64_t runs) {
  std::map<std::tuple<std::string, std::string, std::string>, std::vector<double>> values;
  for (uint64_t x = 0; x < runs; ++x) {
    for (std::string_view name : {"cpuSingle", "cpuMulti", "ramRead"}) {
      values[{"cpu", cpu_model(x), std::string(name)}].push_back(fill_value(x, name));
    }
    values[{"gpu", gpu_model(x), "fp32"}].push_back(fill_value(x, "fp32"));
  }
  std::vector<std::string> rows[4];  // buckets, stats, models, words
  std::map<std::pair<std::string, std::string>, uint64_t> machines;
  for (auto& [key, v] : values) {
    const auto& [kind, model, name] = key;
    std::map<int64_t, uint64_t> buckets;
    for (double d : v) ++buckets[server::sql::rank_bucket(d).bucket];
    for (const auto& [b, n] : buckets) rows[0].push_back(fmt::format("('{}','{}','{}',{},{})", kind, model, name, b, n));
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : v[n / 2 - 1] / 2 + v[n / 2] / 2;
    rows[1].push_back(fmt::format("('{}','{}','{}',{},{})", kind, model, name, n, median));
    machines[{kind, model}] = n;
  }
  for (const auto& [key, n] : machines) {
    rows[2].push_back(fmt::format("('{}','{}',{})", key.first, key.second, n));
    for (const std::string& word : server::search_words(key.second)) {
      for (size_t len = 1; len <= word.size(); ++len) {
        rows[3].push_back(fmt::format("('{}','{}','{}')", word.substr(0, len), key.first, key.second));
      }
    }
  }
  const char* heads[] = {"INSERT INTO model_buckets (kind, model, name, bucket, machines) VALUES ",
                         "INSERT INTO model_stats (kind, model, name, machines, median) VALUES ",
                         "INSERT INTO models (kind, model, machines) VALUES ",
                         "INSERT INTO model_words (word, kind, model) VALUES "};
  std::vector<std::string> out;
  for (size_t t = 0; t < 4; ++t) {
    for (size_t i = 0; i < rows[t].size(); i += 1000) {
      std::string s = heads[t];
      for (size_t j = i; j < std::min(rows[t].size(), i + 1000); ++j) s += (j > i ? "," : "") + rows[t][j];
      if (t == 3) s += " ON CONFLICT DO NOTHING";
      out.push_back(std::move(s));
    }
  }
  return out;
}

constexpr uint64_t kBatch = 100'000;

void fill_sqlite(const std::string& path, uint64_t runs) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // The batches of runs, then one more for the model tables.
  for (uint64_t lo = 0; lo < runs + kBatch; lo += kBatch) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    const auto statements = lo < runs ? fill_statements(lo, std::min(runs, lo + kBatch)) : model_statements(runs);
    for (const std::string& s : statements) {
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
  for (uint64_t lo = 0; lo < runs + kBatch; lo += kBatch) {
    pqxx::work w(c);
    const auto statements = lo < runs ? fill_statements(lo, std::min(runs, lo + kBatch)) : model_statements(runs);
    for (const std::string& s : statements) w.exec(s);
    w.commit();
  }
  pqxx::nontransaction n(c);
  n.exec("VACUUM ANALYZE");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fmt::print(stderr, "usage: results_pages sqlite|postgres RUNS [UPLOADS] [VIEWS] [WRK_SECONDS]\n");
    return 2;
  }
  const std::string kind = argv[1];
  const uint64_t runs = std::stoull(argv[2]);
  const size_t uploads = argc > 3 ? std::stoul(argv[3]) : 100;
  const size_t views = argc > 4 ? std::stoul(argv[4]) : 100;
  const uint64_t wrk_seconds = argc > 5 ? std::stoull(argv[5]) : 0;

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
  std::fflush(stdout);

  // The browsing pages, each VIEWS times with its parameters drawn afresh.
  using Query = server::ResultsService::Query;
  auto filled = [&] { return pick() % std::max<uint64_t>(runs, 1); };
  const struct {
    const char* what;
    std::function<server::Reply()> view;
  } pages[] = {
      {"front page", [&] { return service.front_page({}); }},
      {"older front page", [&] { return service.front_page(Query{{"before", fmt::format("fr{}", filled())}}); }},
      {"search", [&] { return service.search_page(Query{{"q", fmt::format("cpu {}", pick() % kCpuModels)}}); }},
      {"wide search", [&] { return service.search_page(Query{{"q", "bench"}}); }},
      {"processor page",
       [&] {
         const uint64_t x = filled();
         return service.model_page("cpu", cpu_model(x), Query{{"run", fmt::format("fr{}", x)}});
       }},
      {"GPU page", [&] { return service.model_page("gpu", gpu_model(filled()), {}); }},
      {"leaderboard",
       [&] { return service.top_page("cpuSingle", Query{{"page", fmt::format("{}", 1 + pick() % 40)}}); }},
      {"runs document", [&] { return service.runs_document(Query{{"limit", "100"}}); }},
  };
  for (const auto& page : pages) {
    std::vector<double> ms;
    for (size_t i = 0; i < views; ++i) {
      const auto asked = Clock::now();
      const server::Reply r = page.view();
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
      if (r.status != 200) {
        fmt::print(stderr, "{}: {} {}\n", page.what, r.status, r.body.substr(0, 300));
        return 1;
      }
    }
    fmt::print("{}: {} views of the {} at {} runs: p50 {:.2f} ms, p99 {:.2f} ms\n", kind, views, page.what, runs,
               percentile(ms, 50), percentile(ms, 99));
    std::fflush(stdout);
  }
  if (wrk_seconds > 0) {
    server::HttpSettings http;
    http.connections_per_address = http.max_connections;
    auto bound = server::HttpServer::bind(service, http);
    if (!bound) {
      fmt::print(stderr, "{}\n", bound.error());
      return 1;
    }
    std::thread serving([&] { (*bound)->run(); });
    while (!(*bound)->running()) std::this_thread::yield();
    const std::string address = fmt::format("http://127.0.0.1:{}/", (*bound)->port());
    const std::string duration = fmt::format("{}s", wrk_seconds);
    fmt::print("{}: wrk -t2 -c16 -d{} --latency {}\n", kind, duration, address);
    std::fflush(stdout);
    // The server logs one line a request to standard error; the measurement
    // reads standard output only.
    const pid_t child = ::fork();
    if (child == 0) {
      ::execlp("wrk", "wrk", "-t2", "-c16", ("-d" + duration).c_str(), "--latency", address.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    (*bound)->stop();
    serving.join();
  }
  store->reset();
  if (!folder.empty()) std::filesystem::remove_all(folder);
  return 0;
}
