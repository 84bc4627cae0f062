// Load on a running results server, as many benchmark programs would put
// it: seeds first (not timed), then signed uploads from several clients at
// once, each timed from request to receipt. Prints throughput and the
// median and 99th-percentile latency; writes every receipt it got, so that
// a second call can check that none of those runs went missing.
//
//   results_load upload BASE_URL UPLOADS CLIENTS RECEIPTS_FILE
//   results_load verify BASE_URL RECEIPTS_FILE
//   results_load proxy BASE_URL ADDRESSES SEEDS_EACH
//   results_load bodies BASE_URL COUNT BODIES_FILE
//
// `bodies` asks for COUNT seeds and writes the upload body of a run with
// each, one a line, for a script to send later (signed with the test key).
//
// The proxy check goes through a reverse proxy on plain HTTP at BASE_URL,
// each client from an address of its own (127.0.0.10, .11, ...): first one
// client without the key sends a hundred unsigned seed requests and uploads;
// then every client takes SEEDS_EACH seeds and uploads a run with each, all
// of which must be stored; then 16 clients view pages at once, and any answer
// other than 200 (a 502 of the proxy above all) is counted.
//
// The server must use the test key (tests/server/upload_kit.h) and accept
// runs of any length (--min-run-seconds 0).

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "core/hashes.h"
#include "core/json_reader.h"
#include "server/upload_document.h"
#include "upload/payload_document.h"
#include "upload/protocol.h"
#include "upload/replies.h"
#include "http_probe.h"
#include "upload_kit.h"

using namespace hv;
using Clock = std::chrono::steady_clock;

namespace {

struct Prepared {
  std::string body;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = static_cast<size_t>(p / 100 * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

int upload(const std::string& base, size_t uploads, size_t clients, const std::string& receipts_file) {
  const UploadSettings settings = testing::settings_for(base);
  // Machines are numbered from the clock, so runs against one database do
  // not meet each other's seed limits.
  const uint64_t first_machine = static_cast<uint64_t>(Clock::now().time_since_epoch().count());

  std::vector<Prepared> prepared(uploads);
  std::atomic<size_t> next{0};
  std::atomic<size_t> seed_failures{0};
  auto seeds_start = Clock::now();
  std::vector<std::thread> threads;
  for (size_t c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      for (size_t i = next++; i < uploads; i = next++) {
        const std::string machine = testing::test_machine_id(first_machine + i);
        auto seed = testing::request_seed_for(machine, settings);
        if (!seed) {
          ++seed_failures;
          continue;
        }
        prepared[i].body = encode_upload_payload(testing::payload_for(*seed, machine));
      }
    });
  }
  for (auto& t : threads) t.join();
  const double seeds_seconds = std::chrono::duration<double>(Clock::now() - seeds_start).count();
  fmt::print("seeds    {} requested by {} clients in {:.2f} s ({:.0f}/s), {} refused\n", uploads, clients,
             seeds_seconds, uploads / seeds_seconds, seed_failures.load());

  std::FILE* receipts = std::fopen(receipts_file.c_str(), "w");
  if (!receipts) {
    fmt::print(stderr, "cannot write {}\n", receipts_file);
    return 1;
  }
  std::mutex mutex;
  std::vector<double> latencies_ms;
  std::map<std::string, size_t> failures;
  next = 0;
  threads.clear();
  const auto start = Clock::now();
  for (size_t c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      for (size_t i = next++; i < uploads; i = next++) {
        const std::string& body = prepared[i].body;
        if (body.empty()) continue;
        const std::vector<platform::HttpHeader> headers{{"Content-Type", "application/json"},
                                              {"X-HV-Signature", sign_body(testing::kTestKey, body)}};
        const auto sent = Clock::now();
        auto reply = platform::http_post(settings.upload_url, headers, body, settings.http);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        std::lock_guard lock(mutex);
        if (!reply) {
          ++failures["transport: " + reply.error()];
          continue;
        }
        auto receipt = read_receipt(reply->body);
        if (reply->status != 201 || !receipt) {
          ++failures[fmt::format("HTTP {}", reply->status)];
          continue;
        }
        latencies_ms.push_back(ms);
        // One line per receipt, written at once: what a client would keep.
        // Kept as anyone may fetch it back: without the machine's ties.
        fmt::print(receipts, "{} {}\n", receipt->id,
                   sha256_hex(server::public_document_text(parse_json(body).value())));
        std::fflush(receipts);
      }
    });
  }
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::fclose(receipts);
  fmt::print("uploads  {} stored of {} from {} clients in {:.2f} s: {:.1f} uploads/s, latency p50 {:.1f} ms, "
             "p99 {:.1f} ms\n",
             latencies_ms.size(), uploads, clients, seconds, latencies_ms.size() / seconds,
             percentile(latencies_ms, 50), percentile(latencies_ms, 99));
  for (const auto& [what, n] : failures) fmt::print("failed   {} x {}\n", n, what.substr(0, 160));
  return 0;
}

// A request from `from`, signed when `key` is not empty.
testing::RawReply post_from(int port, const char* from, std::string_view path, const std::string& body,
                            std::string_view key) {
  std::string headers = "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  if (!key.empty()) headers += "X-HV-Signature: " + sign_body(std::string(key), body) + "\r\n";
  return testing::round_trip(port, testing::raw_post(path, headers, body), std::chrono::seconds(20), from);
}

int proxy(const std::string& base, size_t addresses, size_t seeds_each) {
  const int port = testing::port_of(base);
  const uint64_t first_machine = static_cast<uint64_t>(Clock::now().time_since_epoch().count());
  std::map<int, size_t> unsigned_statuses;
  for (int i = 0; i < 100; ++i) {
    const std::string body = seed_request_body(testing::test_machine_id(first_machine + 1'000'000 + i));
    ++unsigned_statuses[post_from(port, "127.0.0.9", "/api/v1/benchmarks/seed", body, "").status];
    ++unsigned_statuses[post_from(port, "127.0.0.9", "/api/v1/benchmarks", "{}", "").status];
  }
  for (const auto& [status, n] : unsigned_statuses) fmt::print("unsigned {} x HTTP {} (127.0.0.9)\n", n, status);

  std::mutex mutex;
  std::map<std::string, size_t> outcomes;
  std::vector<std::string> run_ids;
  std::vector<std::thread> threads;
  for (size_t a = 0; a < addresses; ++a) {
    threads.emplace_back([&, a] {
      const std::string from = fmt::format("127.0.0.{}", 10 + a);
      for (size_t i = 0; i < seeds_each; ++i) {
        const std::string machine = testing::test_machine_id(first_machine + a * 1000 + i);
        const testing::RawReply seeded =
            post_from(port, from.c_str(), "/api/v1/benchmarks/seed", seed_request_body(machine), testing::kTestKey);
        auto seed = read_seed_response(seeded.body);
        std::string outcome = fmt::format("seed HTTP {}", seeded.status);
        std::string run_id;
        if (seeded.status == 201 && seed && seed->seedId && seed->seed) {
          const RunSeed run_seed{*seed->seedId, *seed->seed, "", "", 0};
          const std::string body = encode_upload_payload(testing::payload_for(run_seed, machine));
          const testing::RawReply stored = post_from(port, from.c_str(), "/api/v1/benchmarks", body, testing::kTestKey);
          outcome = fmt::format("seed 201, upload HTTP {}", stored.status);
          if (auto receipt = read_receipt(stored.body); stored.status == 201 && receipt) run_id = receipt->id;
        }
        std::lock_guard lock(mutex);
        ++outcomes[outcome];
        if (!run_id.empty()) run_ids.push_back(run_id);
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& [what, n] : outcomes) fmt::print("clients  {} x {} ({} addresses)\n", n, what, addresses);
  if (run_ids.empty()) return 1;

  std::map<int, size_t> page_statuses;
  threads.clear();
  const auto start = Clock::now();
  for (int c = 0; c < 16; ++c) {
    threads.emplace_back([&, c] {
      for (int i = 0; i < 50; ++i) {
        const std::string& id = run_ids[static_cast<size_t>(c * 50 + i) % run_ids.size()];
        const int status = testing::round_trip(port,
                                               "GET /runs/" + id + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                               "Connection: close\r\n\r\n",
                                               std::chrono::seconds(20), fmt::format("127.0.0.{}", 100 + c).c_str())
                               .status;
        std::lock_guard lock(mutex);
        ++page_statuses[status];
      }
    });
  }
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (const auto& [status, n] : page_statuses) {
    fmt::print("pages    {} x HTTP {} (16 clients at once, {:.0f} pages/s)\n", n, status, 800 / seconds);
  }
  return 0;
}

int bodies(const std::string& base, size_t count, const std::string& bodies_file) {
  const UploadSettings settings = testing::settings_for(base);
  const uint64_t first_machine = static_cast<uint64_t>(Clock::now().time_since_epoch().count());
  std::ofstream out(bodies_file);
  for (size_t i = 0; i < count; ++i) {
    const std::string machine = testing::test_machine_id(first_machine + i);
    auto seed = testing::request_seed_for(machine, settings);
    if (!seed) {
      fmt::print(stderr, "seed: {}\n", seed.error());
      return 1;
    }
    out << encode_upload_payload(testing::payload_for(*seed, machine)) << "\n";
  }
  return out ? 0 : 1;
}

int verify(const std::string& base, const std::string& receipts_file) {
  std::ifstream in(receipts_file);
  size_t checked = 0, lost = 0;
  std::string id, digest;
  while (in >> id >> digest) {
    ++checked;
    const testing::RawReply stored = testing::http_get(base, "/api/v1/runs/" + id);
    if (stored.status != 200 || sha256_hex(stored.body) != digest) {
      ++lost;
      fmt::print("lost     {}\n", id);
    }
  }
  fmt::print("verified {} receipted runs: {} found, {} lost\n", checked, checked - lost, lost);
  return lost == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 5 && a[0] == "upload") return upload(a[1], std::stoul(a[2]), std::stoul(a[3]), a[4]);
  if (a.size() == 3 && a[0] == "verify") return verify(a[1], a[2]);
  if (a.size() == 4 && a[0] == "proxy") return proxy(a[1], std::stoul(a[2]), std::stoul(a[3]));
  if (a.size() == 4 && a[0] == "bodies") return bodies(a[1], std::stoul(a[2]), a[3]);
  fmt::print(stderr,
             "results_load upload BASE_URL UPLOADS CLIENTS RECEIPTS_FILE\n"
             "results_load verify BASE_URL RECEIPTS_FILE\n"
             "results_load proxy BASE_URL ADDRESSES SEEDS_EACH\n"
             "results_load bodies BASE_URL COUNT BODIES_FILE\n");
  return 2;
}
