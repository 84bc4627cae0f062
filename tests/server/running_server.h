#pragma once
// The results service behind its HTTP front on a free port of 127.0.0.1,
// served from a thread of the test program.

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "server/http_server.h"
#include "server/service.h"
#include "upload_kit.h"

namespace hv::testing {

// The front end with limits no test of the service reaches: every client of
// a test comes from 127.0.0.1. The tests of the limits set their own.
inline server::HttpSettings open_limits() {
  server::HttpSettings http;
  http.limits.seeds_per_address = 1'000'000;
  http.limits.uploads_per_address = 1'000'000;
  http.limits.seeds_per_minute = 1'000'000;
  http.connections_per_address = http.max_connections;
  return http;
}

class RunningServer {
 public:
  RunningServer(server::Store& store, server::ServicePolicy policy, server::Clock clock,
                server::HttpSettings http = open_limits(), std::string public_url = "https://results.example.org")
      : service_(store, kTestKey, std::move(public_url), policy, std::move(clock)) {
    auto bound = server::HttpServer::bind(service_, http);
    if (!bound) throw std::runtime_error(bound.error());
    http_ = std::move(*bound);
    thread_ = std::thread([this] { http_->run(); });
    while (!http_->running()) std::this_thread::yield();
  }
  ~RunningServer() {
    http_->stop();
    thread_.join();
  }

  int metrics_port() const { return http_->metrics_port(); }

  // "http://127.0.0.1:PORT", or https with a certificate.
  std::string base() const {
    return std::string(http_->tls() ? "https" : "http") + "://127.0.0.1:" + std::to_string(http_->port());
  }

 private:
  server::ResultsService service_;
  std::unique_ptr<server::HttpServer> http_;
  std::thread thread_;
};

}  // namespace hv::testing
