#pragma once
// The listening socket, made here rather than by the HTTP library so that it
// is exclusive: SO_REUSEADDR (a restart need not wait for old connections to
// time out, and Linux still refuses a second listener), never SO_REUSEPORT,
// which would let a second server share the address and its clients.

#include <expected>
#include <string>

namespace hv::server {

class ListenSocket {
 public:
  // "address in use" in the error when another socket listens there.
  static std::expected<ListenSocket, std::string> open(const std::string& host, int port, int backlog);
  ListenSocket(ListenSocket&& other) noexcept : fd_(other.release()), port_(other.port_) {}
  ListenSocket& operator=(ListenSocket&& other) noexcept;
  ~ListenSocket();

  int fd() const { return fd_; }
  int port() const { return port_; }
  // Hands the descriptor over; the caller closes it.
  int release();

 private:
  ListenSocket(int fd, int port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace hv::server
