#pragma once
// The answers the front end gives itself, before or instead of the service:
// a JSON `error` text on the API, a small page under /runs/ and /compare/,
// where a browser reads it.

#include <cstddef>
#include <string>
#include <string_view>

#include "server/service.h"

namespace hv::server {

Reply error_reply(std::string_view path, int status, std::string_view text);

// The texts of the refusals more than one piece gives.
std::string body_too_large_text(size_t body_limit);
extern const char* const kHeadTooSlowText;

}  // namespace hv::server
