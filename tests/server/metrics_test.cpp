#include "server/metrics.h"

#include <gtest/gtest.h>

namespace hv::server {
namespace {

TEST(Metrics, CountsWhatTheRequestsSay) {
  Metrics m;
  m.request("seed", 201, 0.002);
  m.request("seed", 201, 0.002);
  m.request("seed", 429, 0.0004);
  m.request("upload", 201, 0.04);
  m.request("upload", 401, 0.001);
  m.request("upload", 422, 7.5);
  m.request("page", 200, 0.3);
  m.refused("seeds_per_address");
  m.store_error("busy");
  m.connection_opened();
  m.connection_opened();
  m.connection_closed();
  const MetricsSnapshot s = m.snapshot();
  EXPECT_EQ(s.seeds_issued, 2u);
  EXPECT_EQ(s.uploads_stored, 1u);
  EXPECT_EQ(s.uploads_refused, (std::map<std::string, uint64_t>{{"failed_check", 1}, {"signature", 1}}));
  EXPECT_EQ(s.open_connections, 1);
  EXPECT_EQ(s.duration_count, 7u);
  // 0.0004 and 0.001 in the first bucket (an upper bound is inclusive),
  // 7.5 past the last one.
  EXPECT_EQ(s.duration_buckets[0], 2u);
  EXPECT_EQ(s.duration_buckets[1], 2u);
  uint64_t in_buckets = 0;
  for (uint64_t n : s.duration_buckets) in_buckets += n;
  EXPECT_EQ(in_buckets, 6u);
}

TEST(Metrics, PrometheusText) {
  MetricsSnapshot s;
  s.requests[{"page", 200}] = 3;
  s.requests[{"seed", 201}] = 1;
  s.duration_buckets[0] = 1;
  s.duration_buckets[6] = 2;
  s.duration_count = 4;
  s.duration_sum_seconds = 9.25;
  s.seeds_issued = 1;
  s.uploads_refused["signature"] = 2;
  s.refusals["connections_per_address"] = 5;
  s.open_connections = 7;
  EXPECT_EQ(prometheus_text(s),
            "# HELP zembrik_results_requests_total Requests answered, by route and status.\n"
            "# TYPE zembrik_results_requests_total counter\n"
            "zembrik_results_requests_total{route=\"page\",status=\"200\"} 3\n"
            "zembrik_results_requests_total{route=\"seed\",status=\"201\"} 1\n"
            "# HELP zembrik_results_request_duration_seconds Time from a request's head to its answer.\n"
            "# TYPE zembrik_results_request_duration_seconds histogram\n"
            "zembrik_results_request_duration_seconds_bucket{le=\"0.001\"} 1\n"
            "zembrik_results_request_duration_seconds_bucket{le=\"0.0025\"} 1\n"
            "zembrik_results_request_duration_seconds_bucket{le=\"0.005\"} 1\n"
            "zembrik_results_request_duration_seconds_bucket{le=\"0.01\"} 1\n"
            "zembrik_results_request_duration_seconds_bucket{le=\"0.025\"} 1\n"
            "zembrik_results_request_duration_seconds_bucket{le=\"0.05\"} 1\n"
            "zembrik_results_request_duration_seconds_bucket{le=\"0.1\"} 3\n"
            "zembrik_results_request_duration_seconds_bucket{le=\"0.25\"} 3\n"
            "zembrik_results_request_duration_seconds_bucket{le=\"0.5\"} 3\n"
            "zembrik_results_request_duration_seconds_bucket{le=\"1\"} 3\n"
            "zembrik_results_request_duration_seconds_bucket{le=\"5\"} 3\n"
            "zembrik_results_request_duration_seconds_bucket{le=\"+Inf\"} 4\n"
            "zembrik_results_request_duration_seconds_sum 9.250000\n"
            "zembrik_results_request_duration_seconds_count 4\n"
            "# HELP zembrik_results_seeds_issued_total Seeds issued.\n"
            "# TYPE zembrik_results_seeds_issued_total counter\n"
            "zembrik_results_seeds_issued_total 1\n"
            "# HELP zembrik_results_uploads_stored_total Uploads checked and stored.\n"
            "# TYPE zembrik_results_uploads_stored_total counter\n"
            "zembrik_results_uploads_stored_total 0\n"
            "# HELP zembrik_results_uploads_refused_total Uploads refused, by reason.\n"
            "# TYPE zembrik_results_uploads_refused_total counter\n"
            "zembrik_results_uploads_refused_total{reason=\"signature\"} 2\n"
            "# HELP zembrik_results_open_connections Connections open now.\n"
            "# TYPE zembrik_results_open_connections gauge\n"
            "zembrik_results_open_connections 7\n"
            "# HELP zembrik_results_refusals_total Requests and connections refused, by limit.\n"
            "# TYPE zembrik_results_refusals_total counter\n"
            "zembrik_results_refusals_total{limit=\"connections_per_address\"} 5\n"
            "# HELP zembrik_results_store_errors_total Requests the results store failed, by kind.\n"
            "# TYPE zembrik_results_store_errors_total counter\n"
            "zembrik_results_store_errors_total 0\n");
}

}  // namespace
}  // namespace hv::server
