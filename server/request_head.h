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
};

// The seed request has a cap of its own, far below an upload's.
size_t body_limit_of(std::string_view path, size_t body_limit);

// A refusal decided from the head alone, before any of the body is read.
std::optional<Reply> refuse_head(std::string_view method, std::string_view path, const Head& head, size_t body_limit);

}  // namespace hv::server
