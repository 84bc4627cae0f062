#pragma once
// One HTTPS POST with certificate and host verification, and the reply as a
// value whatever its status. A fresh client is made for every request.

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hv::platform {

struct HttpOptions {
  // A server that accepts the connection and never answers would otherwise
  // block the caller for good. Both requests and their replies are a few
  // kilobytes, so two minutes is far beyond what a working server needs.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds total_timeout{std::chrono::minutes(2)};
  // Replies are a few hundred bytes; a longer body counts as unreadable.
  size_t body_limit = 1 << 20;
  // Extra trust anchors (PEM file) on top of the system store; empty for none.
  std::string ca_file;
};

struct HttpReply {
  long status = 0;
  std::string body;  // empty when the body could not be read
};

using HttpHeader = std::pair<std::string, std::string>;

// Sends the headers in the given order and the body byte for byte. Only http
// and https addresses are followed, and redirects are not. A transport
// failure returns the client's error text.
std::expected<HttpReply, std::string> http_post(const std::string& url, const std::vector<HttpHeader>& headers,
                                                std::string_view body, const HttpOptions& options);

}  // namespace hv::platform
