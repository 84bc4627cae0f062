#pragma once
// The three replies of the results server and how they are read. Replies come
// from outside and are trusted with nothing: every text meant for people
// (the server's error, the receipt's time and address, the reader's own
// messages, which quote the reply) comes back as valid UTF-8 with control
// characters shown as U+FFFD, so that no reply can drive a terminal or a
// label. The seed's values are data the server recomputes its hashes from and
// stay byte for byte.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/run_report.h"
#include "platform/http_client.h"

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

// The run seed a seed reply gives, or the line that says why there is none.
std::expected<RunSeed, std::string> seed_from_reply(const platform::HttpReply& reply);

// The receipt an upload reply gives, or the line that says why there is
// none. A receipt's id is one path segment of the run page's address, so it
// is accepted only as letters, digits, '-', '_' and '.' (not "." or "..").
std::expected<Receipt, std::string> receipt_from_reply(const platform::HttpReply& reply);

// True for a run id that can stand as one segment of a URL path as it is.
bool run_id_fits_url_path(std::string_view id);

// The bytes as text fit to show: valid UTF-8 with every control character
// (C0, DEL and C1) shown as U+FFFD.
std::string displayable_server_text(std::string_view bytes);

}  // namespace hv
