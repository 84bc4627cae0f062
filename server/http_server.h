#pragma once
// The HTTP(S) front of the results service: four routes, a body size limit
// enforced before a body is read, and the headers that keep a browser from
// loading anything into a run page that the page does not carry itself.

#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include "server/service.h"

namespace httplib {
class Server;
}

namespace hv::server {

struct HttpSettings {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
  std::string tls_cert;  // PEM files; both empty for plain HTTP
  std::string tls_key;
  // An upload is about 10 KB; a hundred times that is no benchmark result.
  size_t body_limit = 1 << 20;
  size_t threads = 16;
};

class HttpServer {
 public:
  // Binds the address; the server answers once run() is called.
  static std::expected<std::unique_ptr<HttpServer>, std::string> bind(ResultsService& service,
                                                                       const HttpSettings& settings);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  bool tls() const { return tls_; }
  // Serves until stop() is called from another thread.
  void run();
  // True once run() accepts connections; a stop() before that is lost.
  bool running() const;
  void stop();

 private:
  HttpServer() = default;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  bool tls_ = false;
};

}  // namespace hv::server
