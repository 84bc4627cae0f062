#include "upload/protocol.h"

#include <fmt/format.h>

#include <cstdlib>
#include <exception>

#include "core/json.h"
#include "core/json_reader.h"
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

std::vector<platform::HttpHeader> signed_headers(std::string_view key, std::string_view body) {
  return {{"Content-Type", "application/json"},
          {"X-HV-Signature", sign_body(key, body)},
          {"User-Agent", std::string(kUserAgent)}};
}

std::expected<RunSeed, std::string> seed_from_reply(const platform::HttpReply& reply) {
  auto parsed = read_seed_response(reply.body);
  if (!parsed) return std::unexpected(fmt::format("seed reply did not parse: {}", parsed.error()));
  const SeedResponse& r = *parsed;
  if ((reply.status == 200 || reply.status == 201) && r.seedId && r.seed) {
    return RunSeed{.id = *r.seedId,
                   .seed = *r.seed,
                   .issued_at = r.issuedAt.value_or(""),
                   .expires_at = r.expiresAt.value_or(""),
                   .min_elapsed_seconds = r.minElapsedSeconds.value_or(kDefaultMinElapsedSeconds)};
  }
  if (r.error) return std::unexpected(*r.error);
  return std::unexpected(fmt::format("seed endpoint answered {}", reply.status));
}

std::expected<Receipt, std::string> receipt_from_reply(const platform::HttpReply& reply) {
  if (reply.status == 200 || reply.status == 201) {
    auto receipt = read_receipt(reply.body);
    if (!receipt) {
      return std::unexpected(fmt::format("the server accepted the run but the reply did not parse: {}", receipt.error()));
    }
    return *receipt;
  }
  auto refusal = read_server_error(reply.body);
  if (refusal && refusal->error && !refusal->error->empty()) return std::unexpected(*refusal->error);
  return std::unexpected(fmt::format("the server answered {}. Try again in a minute.", reply.status));
}

}  // namespace

std::expected<SeedResponse, std::string> read_seed_response(std::string_view text) {
  auto doc = parse_json(text);
  if (!doc) return std::unexpected(doc.error());
  auto r = RecordReader::open(*doc, "SeedResponse",
                              {"seedId", "seed", "issuedAt", "expiresAt", "minElapsedSeconds", "error"});
  if (!r) return std::unexpected(r.error());
  SeedResponse out;
  std::optional<std::string>* texts[] = {&out.seedId, &out.seed, &out.issuedAt, &out.expiresAt};
  for (size_t i = 0; i < 4; ++i) {
    auto v = r->string(i, Presence::Optional);
    if (!v) return std::unexpected(v.error());
    *texts[i] = std::move(*v);
  }
  auto min_elapsed = r->unsigned_int(4, Presence::Optional, 64);
  if (!min_elapsed) return std::unexpected(min_elapsed.error());
  out.minElapsedSeconds = *min_elapsed;
  auto error = r->string(5, Presence::Optional);
  if (!error) return std::unexpected(error.error());
  out.error = std::move(*error);
  return out;
}

std::expected<Receipt, std::string> read_receipt(std::string_view text) {
  auto doc = parse_json(text);
  if (!doc) return std::unexpected(doc.error());
  auto r = RecordReader::open(*doc, "Receipt", {"id", "receivedAt", "url"});
  if (!r) return std::unexpected(r.error());
  Receipt out;
  auto id = r->string(0, Presence::Required);
  if (!id) return std::unexpected(id.error());
  out.id = std::move(**id);
  auto received = r->string(1, Presence::Optional);
  if (!received) return std::unexpected(received.error());
  out.receivedAt = std::move(*received);
  auto url = r->string(2, Presence::Optional);
  if (!url) return std::unexpected(url.error());
  out.url = std::move(*url);
  return out;
}

std::expected<ServerError, std::string> read_server_error(std::string_view text) {
  auto doc = parse_json(text);
  if (!doc) return std::unexpected(doc.error());
  auto r = RecordReader::open(*doc, "ServerError", {"error"});
  if (!r) return std::unexpected(r.error());
  auto error = r->string(0, Presence::Optional);
  if (!error) return std::unexpected(error.error());
  return ServerError{std::move(*error)};
}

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
  auto reply = platform::http_post(settings.seed_url, signed_headers(settings.key, body), body, settings.http);
  if (!reply) return std::unexpected(fmt::format("could not reach seed endpoint {}: {}", settings.seed_url, reply.error()));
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
  auto reply = platform::http_post(settings.upload_url, signed_headers(settings.key, body), body, settings.http);
  if (!reply) return std::unexpected(fmt::format("could not reach {}: {}", settings.upload_url, reply.error()));
  return receipt_from_reply(*reply);
}

std::expected<Receipt, std::string> upload_run(const UploadPayload& payload) {
  return upload_run(payload, build_upload_settings());
}

}  // namespace hv
