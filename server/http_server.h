#pragma once
// The HTTP(S) transport of the results service, made for outside traffic:
// an event-driven server in which a connection holds memory, never a thread;
// bounded connections in all and per address; a byte and time budget for
// every request head; the body limit enforced before a body is read; framing
// that could be read two ways refused.

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "server/access_log.h"
#include "server/client_address.h"
#include "server/limits.h"
#include "server/metrics.h"
#include "server/service.h"

namespace hv::server {

// TLS 1.2 and 1.3 only, and only ciphers that are AEAD with an ephemeral
// (EC)DHE key exchange: every current browser and client library has them,
// and none of the rest (CBC with its padding oracles, RSA key exchange
// without forward secrecy, SHA-1 MACs) is needed by anyone still supported.
inline constexpr const char* kTlsPriorities =
    "SECURE:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-CIPHER-ALL:+CHACHA20-POLY1305:+AES-256-GCM:+AES-128-GCM:"
    "-MAC-ALL:+AEAD:-KX-ALL:+ECDHE-ECDSA:+ECDHE-RSA:%SERVER_PRECEDENCE";

// Whether GnuTLS reads a priority string; the reason when it does not.
std::expected<void, std::string> check_tls_priorities(const std::string& priorities);

struct HttpSettings {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
  std::string tls_cert;  // PEM files; both empty for plain HTTP
  std::string tls_key;
  // The GnuTLS priority string of HTTPS; empty for kTlsPriorities.
  std::string tls_priorities;
  // An upload is about 10 KB; a hundred times that is no benchmark result.
  size_t body_limit = 1 << 20;
  size_t max_connections = 256;
  // A fraction of the whole, so that one address cannot take them all. An
  // IPv6 /64 counts as one address, as in the rate limits; a trusted proxy
  // carries many clients and is not held to it.
  size_t connections_per_address = 16;
  // Connections from these carry the client's address in their forwarding
  // headers; from anyone else those headers are ignored.
  std::vector<IpNetwork> trusted_proxies;
  // The memory a request head may take (Head::memory(); 431 beyond it, or
  // 414 for a request line too long on its own); a browser's head is well
  // under 8 KB. The library is given twice this for each connection
  // (connection_pool_bytes).
  size_t head_bytes = 32 << 10;
  // From the connection (or the end of its last request) to the end of the
  // request head (408 beyond it), however steadily the bytes trickle in.
  std::chrono::seconds head_time{10};
  // From the end of the head to the end of the body; the connection is
  // closed beyond it. An upload is some 10 KB.
  std::chrono::seconds body_time{30};
  // Without a byte in either direction a connection is closed.
  std::chrono::seconds idle_time{30};
  // What a stop allows the requests in flight.
  std::chrono::seconds drain_time{5};
  // Threads that each serve many connections; they never wait on the store.
  size_t threads = 4;
  // Threads that run the requests needing the store, and how long a request
  // may wait for one of them before it is told the store is busy (the
  // store's own timeout, so that a stalled store answers within about twice
  // it).
  size_t store_threads = 8;
  std::chrono::milliseconds store_wait{3000};
  // Where /metrics and /healthz are also served, and then /metrics only
  // there; without it /metrics is on the main listener, for clients on this
  // machine only.
  std::optional<std::pair<std::string, int>> metrics_listen;
  // Where the access log goes; none when null.
  std::shared_ptr<AccessLog> access_log;
  // Connections the kernel holds for the server before it refuses more.
  int backlog = 64;
  RouteLimits limits;
};

class HttpServer {
 public:
  // Binds the address and starts answering.
  static std::expected<std::unique_ptr<HttpServer>, std::string> bind(ResultsService& service,
                                                                       const HttpSettings& settings);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const;
  // The port of the metrics listener, or 0 without one.
  int metrics_port() const;
  bool tls() const;
  const Metrics& metrics() const;
  // Returns once stop() has finished.
  void run();
  bool running() const;
  // Stops taking connections, gives the requests in flight the drain time to
  // finish, then closes every connection, slow clients' included.
  void stop();

  struct Impl;

 private:
  explicit HttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace hv::server
