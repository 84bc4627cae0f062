#include "server/metrics.h"

#include <fmt/format.h>

namespace hv::server {
namespace {

void family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
  out += fmt::format("# HELP {} {}\n# TYPE {} {}\n", name, help, name, type);
}

void by_label(std::string& out, std::string_view name, std::string_view label,
              const std::map<std::string, uint64_t>& values) {
  if (values.empty()) out += fmt::format("{} 0\n", name);
  for (const auto& [value, n] : values) out += fmt::format("{}{{{}=\"{}\"}} {}\n", name, label, value, n);
}

}  // namespace

std::string_view upload_refusal_reason(int status) {
  switch (status) {
    case 400: return "malformed";
    case 401: return "signature";
    case 409: return "already_used";
    case 410: return "seed_expired";
    case 413: return "too_large";
    case 415: return "not_json";
    case 422: return "failed_check";
    case 429: return "rate_limited";
    case 503: return "store_unavailable";
    case 507: return "store_full";
    default: return status >= 500 ? "server_error" : "other";
  }
}

std::string prometheus_text(const MetricsSnapshot& m) {
  std::string out;
  family(out, "zembrik_results_requests_total", "counter", "Requests answered, by route and status.");
  if (m.requests.empty()) out += "zembrik_results_requests_total 0\n";
  for (const auto& [key, n] : m.requests) {
    out += fmt::format("zembrik_results_requests_total{{route=\"{}\",status=\"{}\"}} {}\n", key.first, key.second, n);
  }
  family(out, "zembrik_results_request_duration_seconds", "histogram",
         "Time from a request's head to its answer.");
  uint64_t cumulative = 0;
  for (size_t i = 0; i < kDurationBuckets.size(); ++i) {
    cumulative += m.duration_buckets[i];
    out += fmt::format("zembrik_results_request_duration_seconds_bucket{{le=\"{}\"}} {}\n", kDurationBuckets[i],
                       cumulative);
  }
  out += fmt::format("zembrik_results_request_duration_seconds_bucket{{le=\"+Inf\"}} {}\n", m.duration_count);
  out += fmt::format("zembrik_results_request_duration_seconds_sum {:.6f}\n", m.duration_sum_seconds);
  out += fmt::format("zembrik_results_request_duration_seconds_count {}\n", m.duration_count);
  family(out, "zembrik_results_seeds_issued_total", "counter", "Seeds issued.");
  out += fmt::format("zembrik_results_seeds_issued_total {}\n", m.seeds_issued);
  family(out, "zembrik_results_uploads_stored_total", "counter", "Uploads checked and stored.");
  out += fmt::format("zembrik_results_uploads_stored_total {}\n", m.uploads_stored);
  family(out, "zembrik_results_uploads_refused_total", "counter", "Uploads refused, by reason.");
  by_label(out, "zembrik_results_uploads_refused_total", "reason", m.uploads_refused);
  family(out, "zembrik_results_open_connections", "gauge", "Connections open now.");
  out += fmt::format("zembrik_results_open_connections {}\n", m.open_connections);
  family(out, "zembrik_results_refusals_total", "counter", "Requests and connections refused, by limit.");
  by_label(out, "zembrik_results_refusals_total", "limit", m.refusals);
  family(out, "zembrik_results_store_errors_total", "counter", "Requests the results store failed, by kind.");
  by_label(out, "zembrik_results_store_errors_total", "kind", m.store_errors);
  return out;
}

void Metrics::request(std::string_view route, int status, double seconds) {
  std::lock_guard lock(mutex_);
  ++m_.requests[{std::string(route), status}];
  size_t bucket = 0;
  while (bucket < kDurationBuckets.size() && seconds > kDurationBuckets[bucket]) ++bucket;
  if (bucket < kDurationBuckets.size()) ++m_.duration_buckets[bucket];
  ++m_.duration_count;
  m_.duration_sum_seconds += seconds;
  if (route == "seed" && status == 201) ++m_.seeds_issued;
  if (route == "upload") {
    if (status == 201) ++m_.uploads_stored;
    else ++m_.uploads_refused[std::string(upload_refusal_reason(status))];
  }
}

void Metrics::refused(std::string_view limit) {
  std::lock_guard lock(mutex_);
  ++m_.refusals[std::string(limit)];
}

void Metrics::store_error(std::string_view kind) {
  std::lock_guard lock(mutex_);
  ++m_.store_errors[std::string(kind)];
}

void Metrics::connection_opened() {
  std::lock_guard lock(mutex_);
  ++m_.open_connections;
}

void Metrics::connection_closed() {
  std::lock_guard lock(mutex_);
  --m_.open_connections;
}

MetricsSnapshot Metrics::snapshot() const {
  std::lock_guard lock(mutex_);
  return m_;
}

}  // namespace hv::server
