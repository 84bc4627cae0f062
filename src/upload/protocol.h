#pragma once
// The two exchanges with the results server: a seed before the run and the
// signed upload after it. Both bodies are signed with the upload key; every
// failure comes back as one line of text fit to show (see replies.h).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/product.h"
#include "core/run_report.h"
#include "platform/http_client.h"
#include "upload/replies.h"
#include "upload/upload_payload.h"

namespace hv {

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
