#pragma once
// What the server counts for the operator's monitoring, written in the
// Prometheus text format (version 0.0.4) at /metrics.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace hv::server {

// Upper bounds of the request-duration buckets, in seconds: from a page
// served from memory to a store that waits out its timeout.
inline constexpr std::array<double, 11> kDurationBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                            0.1,   0.25,   0.5,   1,    5};

struct MetricsSnapshot {
  std::map<std::pair<std::string, int>, uint64_t> requests;  // by route and status
  std::array<uint64_t, kDurationBuckets.size()> duration_buckets{};  // not cumulative
  uint64_t duration_count = 0;
  double duration_sum_seconds = 0;
  uint64_t seeds_issued = 0;
  uint64_t uploads_stored = 0;
  std::map<std::string, uint64_t> uploads_refused;  // by reason
  std::map<std::string, uint64_t> refusals;         // by limit
  std::map<std::string, uint64_t> store_errors;     // by kind
  int64_t open_connections = 0;
};

// The exposition text of a snapshot; every family is written, with zero
// when nothing was counted.
std::string prometheus_text(const MetricsSnapshot& m);

// Why an upload was refused, from its status.
std::string_view upload_refusal_reason(int status);

class Metrics {
 public:
  // An answered request of a route ("seed", "upload", "page", ...). The
  // seeds issued and the uploads stored or refused are read from it.
  void request(std::string_view route, int status, double seconds);
  // A request or connection turned away by one of the limits.
  void refused(std::string_view limit);
  void store_error(std::string_view kind);
  void connection_opened();
  void connection_closed();
  MetricsSnapshot snapshot() const;

 private:
  mutable std::mutex mutex_;
  MetricsSnapshot m_;
};

}  // namespace hv::server
