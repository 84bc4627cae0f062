// zembrik-results: the results server. Reads its options and key, opens the
// store, listens, reopens its access log on SIGHUP, and on SIGINT or SIGTERM
// stops taking connections, lets the requests in flight finish within the
// drain time and exits.

#include <fmt/format.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

#include "server/http_server.h"
#include "server/key_file.h"
#include "server/options.h"
#include "server/runs_command.h"
#include "server/service.h"
#include "server/store.h"

int main(int argc, char** argv) {
  using namespace hv::server;
  if (argc > 1 && std::string_view(argv[1]) == "runs") {
    return run_runs_command(std::vector<std::string>(argv + 2, argv + argc));
  }
  auto options = parse_server_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    fmt::print(stderr, "zembrik-results: {}\n", options.error());
    return 2;
  }
  if (options->help) {
    fmt::print("{}", kServerHelp);
    return 0;
  }
  auto keys = read_key_ring(options->key_file);
  if (!keys) {
    fmt::print(stderr, "zembrik-results: {}\n", keys.error());
    return 2;
  }
  if (auto revoked = revoke_keys(*keys, options->revoked_keys); !revoked) {
    fmt::print(stderr, "zembrik-results: {}\n", revoked.error());
    return 2;
  }
  auto access_log = AccessLog::open(options->access_log);
  if (!access_log) {
    fmt::print(stderr, "zembrik-results: {}\n", access_log.error());
    return 1;
  }
  auto store = open_store(options->database, std::chrono::seconds(options->store_timeout_seconds));
  if (!store) {
    fmt::print(stderr, "zembrik-results: {}\n", store.error());
    return 1;
  }
  ServicePolicy policy;
  policy.seed_lifetime = std::chrono::seconds(kSeedLifetimeSeconds);
  policy.min_run_seconds = options->min_run_seconds;
  policy.seeds_per_machine = options->seeds_per_machine;
  ResultsService service(**store, std::move(*keys), options->public_url, policy);

  // Signals are taken by one thread that waits for them, so the server stops
  // from an ordinary thread rather than from a handler.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  const HttpSettings http{
      .host = options->host,
      .port = options->port,
      .tls_cert = options->tls_cert,
      .tls_key = options->tls_key,
      .tls_priorities = options->tls_priorities,
      .body_limit = options->body_bytes,
      .max_connections = options->max_connections,
      .connections_per_address = options->connections_per_address,
      .trusted_proxies = options->trusted_proxies,
      .head_bytes = options->head_bytes,
      .head_time = std::chrono::seconds(options->head_seconds),
      .body_time = std::chrono::seconds(options->body_seconds),
      .idle_time = std::chrono::seconds(options->idle_seconds),
      .drain_time = std::chrono::seconds(options->drain_seconds),
      .threads = options->threads,
      .store_wait = std::chrono::seconds(options->store_timeout_seconds),
      .metrics_listen = options->metrics_listen,
      .access_log = std::shared_ptr<AccessLog>(std::move(*access_log)),
      .limits = {.seeds_per_address = options->seeds_per_address,
                 .uploads_per_address = options->uploads_per_address,
                 .seeds_per_minute = options->seeds_per_minute,
                 .refused_per_address = options->refused_per_address},
  };
  auto server = HttpServer::bind(service, http);
  if (!server) {
    fmt::print(stderr, "zembrik-results: {}\n", server.error());
    return 1;
  }
  auto bracketed = [](const std::string& host) {
    return host.find(':') == std::string::npos ? host : "[" + host + "]";
  };
  const std::string host = bracketed(options->host);
  fmt::print("zembrik-results listening on {}://{}:{}, store {}, run pages at {}/runs/ID\n",
             (*server)->tls() ? "https" : "http", host, (*server)->port(), describe_database(options->database),
             options->public_url);
  std::fflush(stdout);

  if ((*server)->metrics_port() != 0) {
    fmt::print("zembrik-results metrics at http://{}:{}/metrics\n", bracketed(http.metrics_listen->first),
               (*server)->metrics_port());
    std::fflush(stdout);
  }

  // SIGHUP reopens the access log (logrotate has moved it away); SIGINT and
  // SIGTERM stop the server.
  std::thread stopper([&] {
    for (int sig = 0; sigwait(&stop_signals, &sig) == 0 && sig == SIGHUP;) {
      if (auto reopened = http.access_log->reopen(); !reopened) {
        fmt::print(stderr, "zembrik-results: {}\n", reopened.error());
      }
    }
    (*server)->stop();
  });
  // Returns once the stopper has drained and stopped the server.
  (*server)->run();
  stopper.join();
  fmt::print("zembrik-results stopped\n");
  return 0;
}
