#pragma once
// A plain HTTP/1.1 client on raw sockets, for what a well-behaved client
// library will not send: duplicate lengths, heads that trickle in or never
// end. Also the tests' GET.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace hv::testing {

struct RawReply {
  int status = 0;  // 0: the server closed without an answer
  std::string head;
  std::string body;

  // The value of the first header of that name (compared without case), or
  // an empty text.
  std::string get_header_value(std::string_view name) const;
};

// The port of "http://127.0.0.1:PORT".
int port_of(const std::string& base);

// A connected socket to 127.0.0.1:port from `from` (any 127.x.y.z), or -1.
int connect_loopback(int port, const char* from = "127.0.0.1");

// Reads one answer: up to the end of its body as its Content-Length states,
// or until the server closes, or until `timeout`.
RawReply read_reply(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Sends `bytes` on a new connection and reads the answer.
RawReply round_trip(int port, std::string_view bytes, std::chrono::milliseconds timeout = std::chrono::seconds(20),
                  const char* from = "127.0.0.1");

RawReply http_get(const std::string& base, const std::string& path);

// A POST with these extra header lines (each ending in \r\n) and body; the
// Content-Length is not added, so that the caller chooses the framing.
std::string raw_post(std::string_view path, std::string_view header_lines, std::string_view body);

}  // namespace hv::testing
