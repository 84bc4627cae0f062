/*
 * Turns a refusal's status and text into a complete Reply, choosing an HTML page or a JSON object
 * by the request's path.
 */
#include "server/error_pages.h"

#include <fmt/format.h>

#include "core/json.h"
#include "server/run_page.h"

namespace hv::server {

const char* const kHeadTooSlowText = "the request head did not arrive in time";

Reply error_reply(std::string_view path, int status, std::string_view text) {
  // The trailing slashes count: `/runs/x` gets the page, `/runs` alone gets JSON.
  if (path.starts_with("/runs/") || path.starts_with("/compare/")) {
    return {status, "text/html; charset=utf-8", render_message_page("Not available", std::string(text))};
  }
  return {status, "application/json", to_compact_json(Json::object().add("error", Json::string(text)))};
}

std::string body_too_large_text(size_t body_limit) {
  return fmt::format("the request body is larger than the {} bytes this server accepts", body_limit);
}

}  // namespace hv::server
