// A results site with a few hundred uploads of varied machines, served on
// 127.0.0.1, for looking at the pages in a browser: each upload goes through
// the service as the program would send it, its figures spread around the
// fixture run's, with a few made far above their model (held back as
// unverified) at the end. Prints the address, serves for SECONDS, stops.
//
//   results_sample_site RUNS SECONDS
//
// The store is a SQLite file in a temporary folder, removed at the end.

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "core/hashes.h"
#include "server/http_server.h"
#include "server/service.h"
#include "server/store.h"
#include "upload/payload_document.h"
#include "upload/protocol.h"
#include "upload/replies.h"
#include "upload_kit.h"

using namespace hv;

int main(int argc, char** argv) {
  if (argc < 3) {
    fmt::print(stderr, "usage: results_sample_site RUNS SECONDS\n");
    return 2;
  }
  const uint64_t runs = std::stoull(argv[1]);
  const uint64_t seconds = std::stoull(argv[2]);
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / fmt::format("hv-site-{}", getpid());
  std::filesystem::create_directories(folder);
  auto store = server::open_store("sqlite:" + (folder / "results.db").string());
  if (!store) {
    fmt::print(stderr, "{}\n", store.error());
    return 1;
  }
  int64_t now = 1'767'225'600;  // 2026-01-01
  server::ServicePolicy policy;
  policy.min_run_seconds = 0;
  policy.seeds_per_machine = 1'000'000;
  server::ResultsService service(**store, testing::kTestKey, "http://127.0.0.1", policy, [&] { return now; });

  const char* cpus[] = {"AMD Ryzen 9 7950X 16-Core Processor", "AMD Ryzen 7 7800X3D 8-Core Processor",
                        "Intel(R) Core(TM) i7-12700K", "Intel(R) Core(TM) i5-13600K", "Apple M2 Pro"};
  const double cpu_speed[] = {1.0, 0.8, 0.75, 0.7, 0.85};
  const char* gpus[] = {"AMD Radeon RX 7900 XTX", "NVIDIA GeForce RTX 4070", "Intel(R) Arc(TM) A770 Graphics"};
  const double gpu_speed[] = {1.0, 0.55, 0.4};
  std::mt19937 random(11);
  std::normal_distribution<double> spread(1.0, 0.06);
  for (uint64_t i = 0; i < runs; ++i) {
    const std::string machine = testing::test_machine_id(i);
    const std::string request = seed_request_body(machine);
    auto seed = read_seed_response(service.issue_seed(request, hmac_sha256_hex(testing::kTestKey, request)).body);
    if (!seed || !seed->seedId) {
      fmt::print(stderr, "no seed\n");
      return 1;
    }
    UploadPayload p = testing::payload_for(RunSeed{*seed->seedId, *seed->seed, "", "", 0}, machine, 300);
    const size_t c = random() % std::size(cpus), g = random() % std::size(gpus);
    p.chip = p.cpuBrand = cpus[c];
    p.gpu = gpus[g];
    // The last few runs lie far above their model: the peer check holds them back.
    const double outlier = i + 3 >= runs ? 4.0 : 1.0;
    const double f = cpu_speed[c] * spread(random) * outlier;
    p.scores.cpuSingle *= f;
    p.scores.cpuMulti *= f;
    p.kernelStats["cpuSingle"].median *= f;
    p.scores.ramRead *= spread(random);
    p.scores.diskRead *= spread(random) * (random() % 2 ? 1.0 : 0.3);
    p.scores.fp32 *= gpu_speed[g] * spread(random);
    now += 7 + random() % 600;
    const std::string body = encode_upload_payload(p);
    const server::Reply r = service.accept_upload(body, hmac_sha256_hex(testing::kTestKey, body));
    if (r.status != 201) fmt::print(stderr, "upload {}: {} {}\n", i, r.status, r.body);
  }

  server::HttpSettings http;
  http.connections_per_address = http.max_connections;
  auto bound = server::HttpServer::bind(service, http);
  if (!bound) {
    fmt::print(stderr, "{}\n", bound.error());
    return 1;
  }
  std::thread serving([&] { (*bound)->run(); });
  while (!(*bound)->running()) std::this_thread::yield();
  fmt::print("serving {} runs at http://127.0.0.1:{}/ for {} s\n", runs, (*bound)->port(), seconds);
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  (*bound)->stop();
  serving.join();
  store->reset();
  std::filesystem::remove_all(folder);
  return 0;
}
