/*
 * Sends request bytes exactly as given over a fresh loopback connection and splits what comes back
 * into status, head and body. round_trip drives the rest: it connects, writes, lets read_reply
 * collect the answer and closes the descriptor. A failed connection or an incomplete head gives a
 * reply with status 0 and no text, not an error.
 */
#include "http_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace hv::testing {

std::string RawReply::get_header_value(std::string_view name) const {
  // The search begins at the first line break, so the status line is never taken for a header.
  size_t at = head.find("\r\n");
  while (at != std::string::npos) {
    const size_t start = at + 2;
    const size_t end = head.find("\r\n", start);
    const std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t colon = line.find(':');
    // The colon must sit exactly at the name's length, so equal never reads past the line, and
    // "Content" does not match "Content-Length".
    if (colon == name.size() && std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      return line.substr(line.find_first_not_of(' ', colon + 1) == std::string::npos
                             ? line.size()
                             : line.find_first_not_of(' ', colon + 1));
    }
    at = end;
  }
  return "";
}

int port_of(const std::string& base) { return std::atoi(base.substr(base.rfind(':') + 1).c_str()); }

int connect_loopback(int port, const char* from) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in source{};
  source.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &source.sin_addr);
  // The source port stays 0, so the kernel picks one; only the address is fixed, which lets one
  // machine appear as several clients.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
    ::close(fd);
    return -1;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

RawReply read_reply(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string data;
  RawReply r;
  size_t head_end = std::string::npos;
  // npos means no Content-Length was seen. The loop then runs until close or timeout, and the last
  // substr takes everything after the head.
  size_t length = std::string::npos;
  for (;;) {
    if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
      r.head = data.substr(0, head_end);
      const std::string lower = [&] {
        std::string s = r.head;
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
      }();
      const size_t at = lower.find("\r\ncontent-length:");
      // 17 is the length of "\r\ncontent-length:"; strtoul skips the blank after it.
      if (at != std::string::npos) length = std::strtoul(lower.c_str() + at + 17, nullptr, 10);
    }
    // A head ending at offset 100 with a length of 5 is complete at 100 + 4 + 5 = 109 bytes.
    if (head_end != std::string::npos && length != std::string::npos && data.size() >= head_end + 4 + length) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[16384];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  if (head_end == std::string::npos) return r;
  // The status code starts after the nine characters of "HTTP/1.1 ".
  if (r.head.starts_with("HTTP/1.")) r.status = std::atoi(r.head.c_str() + 9);
  r.body = data.substr(head_end + 4, length);
  return r;
}

RawReply round_trip(int port, std::string_view bytes, std::chrono::milliseconds timeout, const char* from) {
  const int fd = connect_loopback(port, from);
  if (fd < 0) return {};
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the test process.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may answer and close before reading all
    sent += static_cast<size_t>(n);
  }
  RawReply r = read_reply(fd, timeout);
  ::close(fd);
  return r;
}

RawReply http_get(const std::string& base, const std::string& path) {
  return round_trip(port_of(base), "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

std::string raw_post(std::string_view path, std::string_view header_lines, std::string_view body) {
  std::string out = "POST ";
  out.append(path);
  out += " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  out.append(header_lines);
  out += "\r\n";
  out.append(body);
  return out;
}

}  // namespace hv::testing
