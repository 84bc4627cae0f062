#pragma once
// Which request goes where: the addresses of the service, with the limits
// per address and for all clients applied before the service is asked.

#include <memory>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <utility>

#include "server/limits.h"
#include "server/metrics.h"
#include "server/service.h"

namespace hv::server {

struct Request {
  std::string_view method;
  std::string_view path;  // decoded, without the query
  std::string_view address;  // limit_key() of the client, after any trusted proxy
  std::string_view body;
  std::string_view signature;  // X-HV-Signature, empty when missing
  // Whether /metrics is served to this client here: on the main listener
  // only to a client on this machine, and only when no listener of its own
  // was given.
  bool metrics_allowed = false;
  std::span<const std::pair<std::string, std::string>> query = {};  // decoded, in order
};

// The name of the route a path goes to, for the metrics: "seed", "upload",
// "document", "page", "compare", "front", "search", "runs", "model", "top",
// "healthz", "metrics", or "other".
std::string_view route_name(std::string_view path);
// Whether answering the path asks the store (only /metrics and unknown
// addresses do not).
bool needs_store(std::string_view path);

class Routes {
 public:
  Routes(ResultsService& service, const RouteLimits& limits, Metrics& metrics);
  Reply handle(const Request& request);

 private:
  Reply seed(const Request& request);
  Reply upload(const Request& request);
  // The refusal of a request that is not signed with the key, before it
  // takes anything from any budget.
  std::optional<Reply> unsigned_refusal(const Request& request, bool upload);
  // The pages and documents to browse by, when the path is one of theirs.
  std::optional<Reply> browse(const Request& request);

  ResultsService& service_;
  Metrics& metrics_;
  KeyedLimiter refused_;
  std::unique_ptr<Budgets> budgets_;  // the rules of routes.cpp's kBudgetRules
};

}  // namespace hv::server
