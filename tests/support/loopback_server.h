#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the upload tests: it answers each
// connection with the next canned reply and records every request byte for
// byte. With a TLS identity it speaks HTTPS with that certificate.

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace hv::testing {

struct CannedReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  bool never_answer = false;  // read the request, then say nothing until the client leaves
};

struct ReceivedRequest {
  std::string raw;  // request line, headers and body as received
  std::string request_line;
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
  std::string body;

  // The value of the first header with this name (compared without case).
  std::string header(std::string_view name) const;
};

// A certificate and its private key, both PEM.
struct TlsIdentity {
  std::string cert_pem;
  std::string key_pem;
};

// A fresh P-256 key and a self-signed certificate for `common_name` whose
// subject alternative names are `san` (for example "IP:127.0.0.1").
TlsIdentity make_self_signed(std::string_view common_name, std::string_view san);

// A certificate for `common_name` and `san` signed by `authority`, itself a
// certificate from make_self_signed (which may sign others).
TlsIdentity make_signed(std::string_view common_name, std::string_view san, const TlsIdentity& authority);

class LoopbackServer {
 public:
  // The n-th connection gets replies[n], the later ones the last reply.
  explicit LoopbackServer(std::vector<CannedReply> replies, const TlsIdentity* tls = nullptr);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "http://127.0.0.1:PORT" + path (https with TLS).
  std::string url(std::string_view path) const;
  std::vector<ReceivedRequest> requests() const;
  // Connections accepted so far, including those that never sent a request.
  int connections() const { return connections_; }

 private:
  void serve();
  void handle(int fd, const CannedReply& reply);

  std::vector<CannedReply> replies_;
  void* tls_ctx_ = nullptr;  // SSL_CTX*
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  std::thread thread_;
};

// A port on 127.0.0.1 that is held but not listened on, so connections to it
// are refused for as long as the object lives.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace hv::testing
