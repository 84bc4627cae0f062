/*
 * Makes the two exchanges with the results server over one shared path. Each request picks its
 * address, its texts and a function that makes its body; `post_signed` checks the key, makes the
 * body, signs it and posts it. The raw reply then goes to `seed_from_reply` or
 * `receipt_from_reply`, which judge the status and the content. Failures travel back as text in
 * the `std::expected` result, and no state is kept between calls.
 */
#include "upload/protocol.h"

#include <fmt/format.h>

#include <exception>

#include "core/json.h"
#include "facts/machine_id.h"
#include "platform/environment.h"
#include "upload/payload_document.h"
#include "upload/upload_key.h"

namespace hv {
namespace {

// How each request says that it could not be made.
struct RequestTexts {
  const char* no_key;
  const char* cannot_encode;  // followed by ": " and the encoder's message
  const char* unreachable;    // followed by " ", the address, ": " and the client's text
};

constexpr RequestTexts kSeedRequest = {"This build has no upload key, so no server seed was requested.",
                                       "could not encode seed request", "could not reach seed endpoint"};
constexpr RequestTexts kUpload = {
    "This build has no upload key, so it cannot send results. Build with HV_UPLOAD_SECRET set.",
    "could not encode the payload", "could not reach"};

// The variable's value wins whenever the platform layer returns one; the fallback is used only
// when it returns none.
std::string endpoint(const platform::EnvVariable& variable, std::string fallback) {
  return platform::environment_value(variable).value_or(std::move(fallback));
}

std::vector<platform::HttpHeader> signed_headers(std::string_view key, std::string_view body) {
  return {{"Content-Type", "application/json"},
          {"X-HV-Signature", sign_body(key, body)},
          {"User-Agent", std::string(kUserAgent)}};
}

// Nothing leaves the machine without a key. The body is made, signed with
// the key and posted as it is.
template <typename MakeBody>
std::expected<platform::HttpReply, std::string> post_signed(const UploadSettings& settings,
                                                            const std::string& url, const RequestTexts& texts,
                                                            MakeBody&& make_body) {
  // Tested before `make_body` runs, so without a key no body is built either.
  if (!upload_key_present(settings.key)) return std::unexpected(texts.no_key);
  std::string body;
  try {
    body = make_body();
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("{}: {}", texts.cannot_encode, e.what()));
  }
  // The string that was signed is the very string that is posted. Encoding it again or changing a
  // byte between the two steps would leave the signature not matching the body.
  auto reply = platform::http_post(url, signed_headers(settings.key, body), body, settings.http);
  // Success here means only that a reply came back. Its status is not looked at, so a refusal also
  // passes through and the caller's reply reader turns it into an error.
  if (reply) return reply;
  // The client's text can quote the server (the names in its certificate, say).
  return std::unexpected(displayable_server_text(fmt::format("{} {}: {}", texts.unreachable, url, reply.error())));
}

}  // namespace

std::string default_seed_url() { return fmt::format("https://{}/api/v1/benchmarks/seed", results_host()); }
std::string default_upload_url() { return fmt::format("https://{}/api/v1/benchmarks", results_host()); }

UploadSettings build_upload_settings() {
  UploadSettings s;
  s.key = std::string(built_in_upload_key());
  s.seed_url = endpoint(platform::env::kSeedUrl, default_seed_url());
  s.upload_url = endpoint(platform::env::kUploadUrl, default_upload_url());
  return s;
}

std::string seed_request_body(std::string_view machine_id) {
  return to_compact_json(Json::object()
                             .add("appVersion", Json::string(kAppVersion))
                             .add("testVersion", Json::string(kTestVersion))
                             .add("machineId", Json::string(machine_id)));
}

std::expected<RunSeed, std::string> request_seed(const UploadSettings& settings) {
  // `machine_id()` is called inside the lambda, so it runs only once the key check has passed, and
  // a standard exception from it becomes the "could not encode seed request" line.
  auto reply = post_signed(settings, settings.seed_url, kSeedRequest, [] { return seed_request_body(machine_id()); });
  if (!reply) return std::unexpected(reply.error());
  return seed_from_reply(*reply);
}

std::expected<RunSeed, std::string> request_seed() { return request_seed(build_upload_settings()); }

std::expected<Receipt, std::string> upload_run(const UploadPayload& payload, const UploadSettings& settings) {
  // The payload is captured by reference, which holds because `post_signed` calls the lambda
  // before it returns.
  auto reply = post_signed(settings, settings.upload_url, kUpload, [&] { return encode_upload_payload(payload); });
  if (!reply) return std::unexpected(reply.error());
  return receipt_from_reply(*reply);
}

std::expected<Receipt, std::string> upload_run(const UploadPayload& payload) {
  return upload_run(payload, build_upload_settings());
}

}  // namespace hv
