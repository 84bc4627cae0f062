#include "server/request_head.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "server/error_pages.h"

namespace hv::server {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// More forwarding lines than this is no proxy chain; the rest are ignored.
constexpr size_t kMaxForwardingLines = 16;

bool is_json(std::string_view content_type) {
  const std::string media = lower(trimmed(content_type.substr(0, content_type.find(';'))));
  return media == "application/json";
}

}  // namespace

void Head::add(std::string_view key, std::string_view text) {
  const std::string name = lower(key);
  if (name == "host") ++hosts;
  // The library copies the first Cookie line, with a terminating zero, to
  // take it apart; counting every one is on the safe side.
  else if (name == "cookie") cookie_bytes += text.size() + 1;
  else if (name == "content-length") content_lengths.emplace_back(trimmed(text));
  else if (name == "transfer-encoding") transfer_encodings.emplace_back(lower(trimmed(text)));
  else if (name == "content-encoding") content_encoding = true;
  else if (name == "content-type" && !content_type) content_type = text;
  else if (name == "x-hv-signature" && signature.empty()) signature = text;
  else if ((name == "x-forwarded-for" || name == "forwarded") && forwarding_lines++ < kMaxForwardingLines) {
    (name == "forwarded" ? forwarded : x_forwarded_for).emplace_back(text);
  }
}

size_t Head::memory() const { return bytes + records * kHeadRecordBytes + cookie_bytes; }

size_t body_limit_of(std::string_view path, size_t body_limit) {
  return path == "/api/v1/benchmarks/seed" ? std::min(body_limit, kSeedBodyLimit) : body_limit;
}

std::optional<Reply> refuse_head(std::string_view method, std::string_view path, const Head& head, size_t body_limit,
                                 size_t head_limit) {
  if (head.memory() > head_limit) {
    // A request line that is too long on its own is told apart, as the
    // library tells apart one that does not fit its memory at all.
    Reply reply = head.request_line_bytes > head_limit
                      ? error_reply(path, 414, fmt::format("the request's target is longer than the {} bytes this "
                                                           "server accepts", head_limit))
                      : error_reply(path, 431, fmt::format("the request head is larger than the {} bytes this "
                                                           "server accepts", head_limit));
    reply.limit = "head_bytes";
    return reply;
  }
  // HTTP/1.1 makes a server refuse a request with two Host lines, which a
  // proxy and this server could each read another way, and one of HTTP/1.1
  // without any.
  if (head.hosts > 1 || (head.hosts == 0 && head.version != "HTTP/1.0")) {
    return error_reply(path, 400, "the request must name its host in one Host header");
  }
  // A length given twice, or with a transfer coding, can be read two ways:
  // a proxy in front and this server could then disagree where a request ends.
  if (head.content_lengths.size() > 1 || head.transfer_encodings.size() > 1 ||
      (!head.content_lengths.empty() && !head.transfer_encodings.empty())) {
    return error_reply(path, 400, "the request's length is stated more than once or in two ways");
  }
  if (!head.transfer_encodings.empty() && head.transfer_encodings[0] != "chunked") {
    return error_reply(path, 400, "the only transfer coding accepted is chunked");
  }
  // Bodies are signed as sent; a compressed one would be checked as some
  // other text, and could unpack far past the size limit.
  if (head.content_encoding) return error_reply(path, 415, "compressed request bodies are not accepted");
  if (method == "POST" && (!head.content_type || !is_json(*head.content_type))) {
    return error_reply(path, 415, "the request body must be JSON, sent as Content-Type: application/json");
  }
  if (!head.content_lengths.empty()) {
    const std::string& text = head.content_lengths[0];
    size_t length = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && length > body_limit)) {
      return error_reply(path, 413, body_too_large_text(body_limit));
    }
    if (ec != std::errc() || end != text.data() + text.size()) {
      return error_reply(path, 400, "the request's Content-Length is not a number");
    }
  }
  return std::nullopt;
}

}  // namespace hv::server
