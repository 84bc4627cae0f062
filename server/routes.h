#pragma once
// Which request goes where: the five addresses of the service, with the
// limits per address and for all clients applied before the service is asked.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/limits.h"
#include "server/service.h"

namespace hv::server {

struct Request {
  std::string_view method;
  std::string_view path;  // decoded, without the query
  std::string_view address;  // limit_key() of the client, after any trusted proxy
  std::string_view body;
  std::string_view signature;  // X-HV-Signature, empty when missing
};

class Routes {
 public:
  Routes(ResultsService& service, const RouteLimits& limits);
  Reply handle(const Request& request);

 private:
  Reply seed(const Request& request);
  Reply upload(const Request& request);
  // The refusal of a request that is not signed with the key, before it
  // takes anything from any budget.
  std::optional<Reply> unsigned_refusal(const Request& request, bool upload);

  ResultsService& service_;
  KeyedLimiter refused_;
  std::unique_ptr<Budget> address_seeds_;
  std::unique_ptr<Budget> address_uploads_;
  std::unique_ptr<Budget> seeds_;
};

// A request path in a log line: control characters and anything past a
// reasonable length are not the log's to show.
std::string loggable(std::string_view path);

}  // namespace hv::server
