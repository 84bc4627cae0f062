#pragma once
// What the server does with a request, apart from HTTP itself: seeds issued,
// uploads checked and stored, runs served. Every refusal is a reply whose
// `error` text says which check failed; the program prints it as it stands.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_reader.h"
#include "server/key_file.h"
#include "server/store.h"

namespace hv::server {

struct Reply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  // For the metrics: the limit that refused the request, or the kind of
  // store failure it met; empty for neither.
  std::string_view limit = {};
  std::string_view store_fault = {};
};

struct ServicePolicy {
  // A standard run takes five minutes, and about 45 on a software GPU.
  std::chrono::seconds seed_lifetime = std::chrono::hours(3);
  uint64_t min_run_seconds = 180;
  // More seeds than this for one machine within the window is not someone
  // running the benchmark.
  size_t seeds_per_machine = 10;
  std::chrono::seconds seed_window = std::chrono::minutes(10);
};

// The seed request is some 85 bytes: anything much larger is not one, and is
// refused before it is read.
inline constexpr size_t kSeedBodyLimit = 512;

// Seconds since 1970-01-01 UTC.
using Clock = std::function<int64_t()>;
int64_t system_seconds();

// 2024-05-01T10:00:00Z
std::string utc_text(int64_t seconds);

// Letters, digits, '-', '_' and '.', 1 to 64 of them: the form of every id
// this server issues, and so of every id worth looking up.
bool is_run_id(std::string_view id);

class ResultsService {
 public:
  // `key` is the 48-character upload key; `public_url` has no trailing slash.
  ResultsService(Store& store, std::string key, std::string public_url, ServicePolicy policy = {},
                 Clock clock = system_seconds);
  // Several named keys; a revoked one signs nothing any more.
  ResultsService(Store& store, KeyRing keys, std::string public_url, ServicePolicy policy = {},
                 Clock clock = system_seconds);

  // The refusal of a seed request or an upload whose signature is missing
  // or does not verify, or nothing when it is signed with the key.
  std::optional<Reply> signature_refusal(std::string_view body, std::string_view signature, bool upload) const;

  // POST bodies with the value of their X-HV-Signature header.
  Reply issue_seed(std::string_view body, std::string_view signature);
  Reply accept_upload(std::string_view body, std::string_view signature);

  // The stored upload body, and the run page.
  Reply run_document(std::string_view id);
  Reply run_page(std::string_view id);
  // Two stored runs side by side, the first as the old one.
  Reply compare_page(std::string_view old_id, std::string_view new_id);
  // A stored run against the medians of the other machines of its test
  // version, each ranked by its most recent visible run.
  Reply median_compare_page(std::string_view id);

  // 200 when the store answers a trivial query within its timeout, else 503;
  // the body is one word.
  Reply health();

  Store& store() { return store_; }

  // The pages and documents to browse the runs by (browse_service.cpp).
  // `query` holds the request's query parameters, each bounded and checked
  // where it is read.
  using Query = std::vector<std::pair<std::string, std::string>>;
  Reply front_page(const Query& query);
  Reply search_page(const Query& query);
  Reply model_page(std::string_view kind, std::string_view name, const Query& query);
  Reply top_page(std::string_view figure, const Query& query);
  Reply runs_document(const Query& query);
  Reply model_document(std::string_view kind, std::string_view name);
  Reply top_document(std::string_view figure, const Query& query);

 private:
  // The key whose signature the body carries, or nothing.
  const UploadKey* signer(std::string_view body, std::string_view signature) const;
  // The signature check of both requests: a refusal, or the signing key.
  std::expected<const UploadKey*, Reply> check_signature(std::string_view body, std::string_view signature,
                                                         std::string_view what) const;
  // Why the run is held back from the rankings, or nothing; a failure of the
  // store is a reply.
  std::expected<std::string, Reply> peer_check(const JsonNode& document);
  Reply front(const Query& query, bool as_json);
  Reply model(std::string_view kind, std::string_view name, const Query& query, bool as_json);
  Reply top(std::string_view figure, const Query& query, bool as_json);

  Store& store_;
  KeyRing keys_;
  std::string public_url_;
  ServicePolicy policy_;
  Clock clock_;
};

}  // namespace hv::server
