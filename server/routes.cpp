#include "server/routes.h"

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "server/error_pages.h"

namespace hv::server {
namespace {

constexpr std::string_view kSeedPath = "/api/v1/benchmarks/seed";
constexpr std::string_view kUploadPath = "/api/v1/benchmarks";
constexpr std::string_view kDocumentPrefix = "/api/v1/runs/";
constexpr std::string_view kPagePrefix = "/runs/";
constexpr std::string_view kComparePrefix = "/compare/";
constexpr std::string_view kMedian = "median";
constexpr std::string_view kHealthPath = "/healthz";
constexpr std::string_view kMetricsPath = "/metrics";
constexpr std::string_view kRunList = "/api/v1/runs";
constexpr std::string_view kSearch = "/search";
constexpr std::string_view kTopPrefix = "/top/";
constexpr std::string_view kApiTopPrefix = "/api/v1/top/";
constexpr std::string_view kApiPrefix = "/api/v1/";

// "/cpu/NAME" or "/gpu/NAME" after `prefix`, as its kind and name.
std::optional<std::pair<std::string_view, std::string_view>> model_path(std::string_view path, std::string_view prefix) {
  if (!path.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = path.substr(prefix.size());
  for (std::string_view kind : {"cpu", "gpu"}) {
    if (rest.size() > kind.size() + 1 && rest.starts_with(kind) && rest[kind.size()] == '/') {
      return std::pair{kind, rest.substr(kind.size() + 1)};
    }
  }
  return std::nullopt;
}

// "ID1/ID2" as its two ids; nothing unless there are exactly two, both non-empty.
std::optional<std::pair<std::string_view, std::string_view>> two_ids(std::string_view rest) {
  // "a/b" gives a and b; "a", "/b", "a/" and "a/b/c" give nothing. The results are views into
  // `rest` and live no longer than its text.
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size()) return std::nullopt;
  const std::string_view second = rest.substr(slash + 1);
  if (second.find('/') != std::string_view::npos) return std::nullopt;
  return std::pair{rest.substr(0, slash), second};
}

}  // namespace

std::string_view route_name(std::string_view path) {
  if (path == kSeedPath) return "seed";
  if (path == kUploadPath) return "upload";
  if (path.starts_with(kDocumentPrefix) && path.size() > kDocumentPrefix.size()) return "document";
  if (path.starts_with(kPagePrefix) && path.size() > kPagePrefix.size()) return "page";
  if (path.starts_with(kComparePrefix) && two_ids(path.substr(kComparePrefix.size()))) return "compare";
  if (path == "/") return "front";
  if (path == kSearch) return "search";
  if (path == kRunList) return "runs";
  if (model_path(path, "/") || model_path(path, kApiPrefix)) return "model";
  for (std::string_view top : {kTopPrefix, kApiTopPrefix}) {
    if (path.starts_with(top) && path.size() > top.size()) return "top";
  }
  if (path == kHealthPath) return "healthz";
  if (path == kMetricsPath) return "metrics";
  return "other";
}

bool needs_store(std::string_view path) {
  const std::string_view route = route_name(path);
  return route != "metrics" && route != "other";
}

namespace {

Reply limited(Reply reply, std::string_view limit) {
  reply.limit = limit;
  return reply;
}

Reply budget_unreachable(std::string_view path, const std::string& error) {
  diagnostic(fmt::format("[results] budgets: {}", error));
  Reply reply = error_reply(path, 503, "the results store is busy");
  reply.store_fault = store_fault(error) == StoreFault::Busy ? "busy" : "unavailable";
  return reply;
}

// The budgets the routes draw from, by their place in budget_rules().
enum BudgetRuleIndex : size_t { kSeedsPerAddress, kUploadsPerAddress, kSeedsPerMinute };

std::vector<BudgetRule> budget_rules(const RouteLimits& limits) {
  return {
      {"seeds/address", limits.seeds_per_address, limits.address_window},
      {"uploads/address", limits.uploads_per_address, limits.address_window},
      {"seeds", limits.seeds_per_minute, std::chrono::minutes(1)},
  };
}

}  // namespace

Routes::Routes(ResultsService& service, const RouteLimits& limits, Metrics& metrics)
    : service_(service),
      metrics_(metrics),
      refused_(limits.refused_per_address, limits.address_window),
      budgets_(make_budgets(service.store(), budget_rules(limits))) {}

std::optional<Reply> Routes::unsigned_refusal(const Request& r, bool upload) {
  // Checked before the signature is, so that one address cannot make the
  // server compute HMACs without end.
  if (!refused_.allows(r.address)) {
    return limited(error_reply(r.path, 429, "too many unsigned or wrongly signed requests came from this address; "
                                            "wait a while before trying again"),
                   "refused_per_address");
  }
  auto refusal = service_.signature_refusal(r.body, r.signature, upload);
  if (refusal) refused_.take(r.address);
  return refusal;
}

Reply Routes::seed(const Request& r) {
  if (auto refusal = unsigned_refusal(r, false)) return *refusal;
  // The address's budget and every client's share are charged together, or
  // neither is: a refused request leaves both as they were.
  const BudgetDraw draws[] = {{kSeedsPerAddress, r.address}, {kSeedsPerMinute, ""}};
  auto spent = budgets_->take(draws);
  if (!spent) return budget_unreachable(r.path, spent.error());
  if (*spent == 0) {
    return limited(error_reply(r.path, 429, "too many seeds were requested from this address; wait a while "
                                            "before starting another run"),
                   "seeds_per_address");
  }
  if (*spent == 1) {
    return limited(error_reply(r.path, 503, "the server is issuing too many seeds right now; try again in a minute"),
                   "seeds_per_minute");
  }
  Reply reply = service_.issue_seed(r.body, r.signature);
  // Only seeds actually issued count against every client's share.
  if (reply.status != 201) budgets_->give_back(draws[1]);
  return reply;
}

Reply Routes::upload(const Request& r) {
  if (auto refusal = unsigned_refusal(r, true)) return *refusal;
  const BudgetDraw draw{kUploadsPerAddress, r.address};
  auto spent = budgets_->take({&draw, 1});
  if (!spent) return budget_unreachable(r.path, spent.error());
  if (*spent) {
    return limited(
        error_reply(r.path, 429, "too many uploads came from this address; wait a while before uploading again"),
        "uploads_per_address");
  }
  return service_.accept_upload(r.body, r.signature);
}

std::optional<Reply> Routes::browse(const Request& r) {
  const ResultsService::Query query(r.query.begin(), r.query.end());
  const bool get = r.method == "GET" || r.method == "HEAD";
  // Only a GET is answered; any other method hears 405 from the caller.
  auto answer = [&](auto&& page) -> std::optional<Reply> { return get ? page() : Reply{}; };
  if (r.path == "/") return answer([&] { return service_.front_page(query); });
  if (r.path == kSearch) return answer([&] { return service_.search_page(query); });
  if (r.path == kRunList) return answer([&] { return service_.runs_document(query); });
  if (auto m = model_path(r.path, "/")) {
    return answer([&] { return service_.model_page(m->first, m->second, query); });
  }
  if (auto m = model_path(r.path, kApiPrefix)) {
    return answer([&] { return service_.model_document(m->first, m->second); });
  }
  if (r.path.starts_with(kTopPrefix) && r.path.size() > kTopPrefix.size()) {
    return answer([&] { return service_.top_page(r.path.substr(kTopPrefix.size()), query); });
  }
  if (r.path.starts_with(kApiTopPrefix) && r.path.size() > kApiTopPrefix.size()) {
    return answer([&] { return service_.top_document(r.path.substr(kApiTopPrefix.size()), query); });
  }
  return std::nullopt;
}

Reply Routes::handle(const Request& r) {
  const bool get = r.method == "GET" || r.method == "HEAD";
  const bool post = r.method == "POST";
  Reply reply;
  auto wrong_method = [&](const char* allowed) {
    return error_reply(r.path, 405, fmt::format("this address answers {} only", allowed));
  };
  if (r.path == kSeedPath) {
    reply = post ? seed(r) : wrong_method("POST");
  } else if (r.path == kUploadPath) {
    reply = post ? upload(r) : wrong_method("POST");
  } else if (r.path.starts_with(kDocumentPrefix) && r.path.size() > kDocumentPrefix.size()) {
    reply = get ? service_.run_document(r.path.substr(kDocumentPrefix.size())) : wrong_method("GET");
  } else if (r.path.starts_with(kPagePrefix) && r.path.size() > kPagePrefix.size()) {
    reply = get ? service_.run_page(r.path.substr(kPagePrefix.size())) : wrong_method("GET");
  } else if (auto ids = r.path.starts_with(kComparePrefix) ? two_ids(r.path.substr(kComparePrefix.size()))
                                                           : std::nullopt) {
    // The server never issues the id "median", so it can stand for the old side.
    if (!get) reply = wrong_method("GET");
    else if (ids->first == kMedian) reply = service_.median_compare_page(ids->second);
    else reply = service_.compare_page(ids->first, ids->second);
  } else if (auto browsed = browse(r)) {
    reply = get ? std::move(*browsed) : wrong_method("GET");
  } else if (r.path == kHealthPath) {
    reply = get ? service_.health() : wrong_method("GET");
  } else if (r.path == kMetricsPath && r.metrics_allowed) {
    reply = get ? Reply{200, "text/plain; version=0.0.4; charset=utf-8", prometheus_text(metrics_.snapshot())}
                : wrong_method("GET");
  } else {
    reply = error_reply(r.path, 404, "there is nothing at this address");
  }
  return reply;
}

}  // namespace hv::server
