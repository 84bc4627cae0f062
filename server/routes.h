#pragma once
// Which request goes where: the addresses of the service, with the
// limits per address and for all clients applied before the service is asked.

#include <string>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "server/limits.h"
#include "server/service.h"

namespace hv::server {

struct Request {
  std::string_view method;
  std::string_view path;  // decoded, without the query
  std::string_view address;  // address_key() of the client
  std::string_view body;
  std::string_view signature;  // X-HV-Signature, empty when missing
  std::span<const std::pair<std::string, std::string>> query = {};  // decoded, in order
};

class Routes {
 public:
  Routes(ResultsService& service, const RouteLimits& limits);
  Reply handle(const Request& request);

 private:
  Reply seed(const Request& request);
  Reply upload(const Request& request);
  // The pages and documents to browse by, when the path is one of theirs.
  std::optional<Reply> browse(const Request& request);

  ResultsService& service_;
  KeyedLimiter address_seeds_;
  KeyedLimiter address_uploads_;
  SharedLimiter seeds_;
};

// A request path in a log line: control characters and anything past a
// reasonable length are not the log's to show.
std::string loggable(std::string_view path);

}  // namespace hv::server
