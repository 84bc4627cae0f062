// zembrik-results: the results server. Reads its options and key, opens the
// store, listens, and stops cleanly on SIGINT or SIGTERM.

#include <fmt/format.h>
#include <signal.h>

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
  auto key = read_key_file(options->key_file);
  if (!key) {
    fmt::print(stderr, "zembrik-results: {}\n", key.error());
    return 2;
  }
  auto store = open_store(options->database);
  if (!store) {
    fmt::print(stderr, "zembrik-results: {}\n", store.error());
    return 1;
  }
  ServicePolicy policy;
  policy.min_run_seconds = options->min_run_seconds;
  ResultsService service(**store, std::move(*key), options->public_url, policy);

  // Signals are taken by one thread that waits for them, so the server stops
  // from an ordinary thread rather than from a handler.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  HttpSettings http{.host = options->host, .port = options->port, .tls_cert = options->tls_cert,
                    .tls_key = options->tls_key};
  auto server = HttpServer::bind(service, http);
  if (!server) {
    fmt::print(stderr, "zembrik-results: {}\n", server.error());
    return 1;
  }
  const std::string host = options->host.find(':') == std::string::npos ? options->host : "[" + options->host + "]";
  fmt::print("zembrik-results listening on {}://{}:{}, store {}, run pages at {}/runs/ID\n",
             (*server)->tls() ? "https" : "http", host, (*server)->port(), describe_database(options->database),
             options->public_url);
  std::fflush(stdout);

  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    (*server)->stop();
  });
  (*server)->run();
  // run() also returns when listening fails; wake the waiting thread then.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  fmt::print("zembrik-results stopped\n");
  return 0;
}
