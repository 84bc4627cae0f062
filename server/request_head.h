#pragma once
// What the front end reads from a request head before it reads any body:
// the headers that decide how the request is framed, its signature and its
// forwarding headers, and the refusals that follow from them alone.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/service.h"

namespace hv::server {

struct Head {
  // The request line and header lines, their line ends and the blank line
  // included, as the library counts them.
  size_t bytes = 0;
  // The library's records of the head: one per header line, query argument
  // and cookie.
  size_t records = 0;
  // The request line's bytes as the library decoded them: never more than
  // were sent.
  size_t request_line_bytes = 0;
  std::string version;  // "HTTP/1.1"
  size_t hosts = 0;     // Host lines
  size_t cookie_bytes = 0;
  std::vector<std::string> content_lengths;
  std::vector<std::string> transfer_encodings;
  bool content_encoding = false;
  std::optional<std::string> content_type;
  std::string signature;
  std::vector<std::string> x_forwarded_for;
  std::vector<std::string> forwarded;
  size_t forwarding_lines = 0;

  // One header line as the library hands it over, the name in any case.
  void add(std::string_view name, std::string_view value);
  // What the head takes of the connection's memory in the library: its
  // bytes, its records, and the copy of its cookies it parses them in.
  size_t memory() const;
};

// What libmicrohttpd 0.9.75 keeps for each record of a head: a 56-byte
// struct, aligned to 16 in the connection's memory pool.
inline constexpr size_t kHeadRecordBytes = 64;

// The memory pool the library is given for each connection when a head may
// take `head_limit` bytes of it: twice that. An accepted head then always
// leaves room for its answer's head lines, and a head up to nearly twice too
// large is still read whole and refused by refuse_head, with the headers of
// our answers. One that fills the pool hears the library's own 431 or 414
// instead; one that ends within a few hundred bytes of filling it, leaving
// no room for any answer, is closed without one.
inline constexpr size_t connection_pool_bytes(size_t head_limit) { return 2 * head_limit; }

// The seed request has a cap of its own, far below an upload's.
size_t body_limit_of(std::string_view path, size_t body_limit);

// A refusal decided from the head alone, before any of the body is read.
// `head_limit` bounds Head::memory().
std::optional<Reply> refuse_head(std::string_view method, std::string_view path, const Head& head, size_t body_limit,
                                 size_t head_limit);

}  // namespace hv::server
