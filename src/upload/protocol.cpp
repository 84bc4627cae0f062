#include "upload/protocol.h"

#include <fmt/format.h>

#include <cstdlib>
#include <exception>

#include "core/json.h"
#include "facts/machine_id.h"
#include "upload/payload_document.h"
#include "upload/upload_key.h"

namespace hv {
namespace {

constexpr const char* kNoKeySeed = "This build has no upload key, so no server seed was requested.";
constexpr const char* kNoKeyUpload =
    "This build has no upload key, so it cannot send results. Build with HV_UPLOAD_SECRET set.";

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n = 0;
    uint32_t cp = 0;
    uint32_t min = 0;
    if ((c & 0xE0) == 0xC0) {
      n = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      n = 4, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

std::string endpoint(const char* variable, std::string fallback) {
  const char* v = std::getenv(variable);
  if (v && valid_utf8(v)) return v;
  return fallback;
}

std::vector<HttpHeader> signed_headers(std::string_view key, std::string_view body) {
  return {{"Content-Type", "application/json"},
          {"X-HV-Signature", sign_body(key, body)},
          {"User-Agent", std::string(kUserAgent)}};
}

}  // namespace

std::string default_seed_url() { return fmt::format("https://{}/api/v1/benchmarks/seed", results_host()); }
std::string default_upload_url() { return fmt::format("https://{}/api/v1/benchmarks", results_host()); }

UploadSettings build_upload_settings() {
  UploadSettings s;
  s.key = std::string(built_in_upload_key());
  s.seed_url = endpoint("HV_SEED_URL", default_seed_url());
  s.upload_url = endpoint("HV_UPLOAD_URL", default_upload_url());
  return s;
}

std::string seed_request_body(std::string_view machine_id) {
  return to_compact_json(Json::object()
                             .add("appVersion", Json::string(kAppVersion))
                             .add("testVersion", Json::string(kTestVersion))
                             .add("machineId", Json::string(machine_id)));
}

std::expected<RunSeed, std::string> request_seed(const UploadSettings& settings) {
  if (!upload_key_present(settings.key)) return std::unexpected(kNoKeySeed);
  std::string body;
  try {
    body = seed_request_body(machine_id());
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("could not encode seed request: {}", e.what()));
  }
  auto reply = http_post(settings.seed_url, signed_headers(settings.key, body), body, settings.http);
  if (!reply) {
    // The client's text can quote the server (a certificate's names, say).
    return std::unexpected(
        displayable_server_text(fmt::format("could not reach seed endpoint {}: {}", settings.seed_url, reply.error())));
  }
  return seed_from_reply(*reply);
}

std::expected<RunSeed, std::string> request_seed() { return request_seed(build_upload_settings()); }

std::expected<Receipt, std::string> upload_run(const UploadPayload& payload, const UploadSettings& settings) {
  if (!upload_key_present(settings.key)) return std::unexpected(kNoKeyUpload);
  std::string body;
  try {
    body = encode_upload_payload(payload);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("could not encode the payload: {}", e.what()));
  }
  auto reply = http_post(settings.upload_url, signed_headers(settings.key, body), body, settings.http);
  if (!reply) {
    return std::unexpected(
        displayable_server_text(fmt::format("could not reach {}: {}", settings.upload_url, reply.error())));
  }
  return receipt_from_reply(*reply);
}

std::expected<Receipt, std::string> upload_run(const UploadPayload& payload) {
  return upload_run(payload, build_upload_settings());
}

}  // namespace hv
