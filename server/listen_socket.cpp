/*
 * Turns a host and port into one non-blocking listening socket and keeps its descriptor under a
 * single owner. open tries the resolved addresses in order and keeps the first that can be bound
 * and listened on. Ownership moves through release, which leaves -1 behind, so the destructor of a
 * moved-from object closes nothing.
 */
#include "server/listen_socket.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hv::server {

ListenSocket& ListenSocket::operator=(ListenSocket&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    port_ = other.port_;
    fd_ = other.release();
  }
  return *this;
}

ListenSocket::~ListenSocket() {
  if (fd_ >= 0) ::close(fd_);
}

int ListenSocket::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::expected<ListenSocket, std::string> ListenSocket::open(const std::string& host, int port, int backlog) {
  const std::string where = port == 0 ? fmt::format("{} (any port)", host) : fmt::format("{} port {}", host, port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    return std::unexpected(fmt::format("cannot listen on {}: {}", where, ::gai_strerror(rc)));
  }
  // Each failing address overwrites this, so the caller hears about the last one tried.
  std::string error = "no address";
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      error = std::strerror(errno);
      continue;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // An IPv6 socket takes IPv6 clients only, so listening on :: leaves the same IPv4 port free.
    if (a->ai_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, backlog) != 0) {
      // errno is read before close, which may change it.
      error = errno == EADDRINUSE ? "address in use (is another server listening there?)" : std::strerror(errno);
      ::close(fd);
      continue;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    // For port 0 the kernel picks the number, so the port is read back from the bound socket, not
    // copied from the argument.
    const int bound_port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                                       : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    ::freeaddrinfo(found);
    return ListenSocket(fd, bound_port);
  }
  ::freeaddrinfo(found);
  return std::unexpected(fmt::format("cannot listen on {}: {}", where, error));
}

}  // namespace hv::server
