#pragma once
// The two exchanges with the results server: a seed before the run and the
// signed upload after it. Both bodies are signed with the upload key; every
// failure comes back as one line of text.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/product.h"
#include "core/run_report.h"
#include "platform/http_client.h"
#include "upload/upload_payload.h"

namespace hv {

// Reply to the seed request. Every member may be missing or null.
struct SeedResponse {
  std::optional<std::string> seedId;
  std::optional<std::string> seed;
  std::optional<std::string> issuedAt;
  std::optional<std::string> expiresAt;
  std::optional<uint64_t> minElapsedSeconds;
  std::optional<std::string> error;
};

// Reply to an accepted upload.
struct Receipt {
  std::string id;
  std::optional<std::string> receivedAt;
  std::optional<std::string> url;
};

// Reply body of a refused upload.
struct ServerError {
  std::optional<std::string> error;
};

// Strict readers: a member given twice is an error, unknown members are
// skipped, and the array form of each record is accepted.
std::expected<SeedResponse, std::string> read_seed_response(std::string_view text);
std::expected<Receipt, std::string> read_receipt(std::string_view text);
std::expected<ServerError, std::string> read_server_error(std::string_view text);

// The minimum run duration assumed when the seed reply does not give one.
inline constexpr uint64_t kDefaultMinElapsedSeconds = 180;

struct UploadSettings {
  std::string key;  // the upload key text; empty disables both requests
  std::string seed_url;
  std::string upload_url;
  platform::HttpOptions http;
};

std::string default_seed_url();
std::string default_upload_url();

// The build's key, and the endpoints from HV_SEED_URL and HV_UPLOAD_URL
// (verbatim when set and valid UTF-8) or the defaults on the results host.
UploadSettings build_upload_settings();

// {"appVersion":"2.0","testVersion":"4","machineId":"..."}
std::string seed_request_body(std::string_view machine_id);

std::expected<RunSeed, std::string> request_seed(const UploadSettings& settings);
std::expected<RunSeed, std::string> request_seed();

std::expected<Receipt, std::string> upload_run(const UploadPayload& payload, const UploadSettings& settings);
std::expected<Receipt, std::string> upload_run(const UploadPayload& payload);

}  // namespace hv
