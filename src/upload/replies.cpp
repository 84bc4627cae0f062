#include "upload/replies.h"

#include <fmt/format.h>

#include <initializer_list>

#include "core/json_reader.h"
#include "core/utf8.h"

namespace hv {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// One reply record read field by field, in declaration order. The first
// failure is kept and every read after it gives nothing, so a reader asks
// for all its fields and then for the result once.
class ReplyRecord {
 public:
  ReplyRecord(std::string_view body, std::string_view name, std::initializer_list<std::string_view> fields) {
    auto doc = parse_json(body);
    if (!doc) {
      fail(doc.error());
      return;
    }
    doc_ = std::move(*doc);
    auto reader = RecordReader::open(*doc_, name, fields);
    if (!reader) {
      fail(reader.error());
      return;
    }
    reader_ = std::move(*reader);
  }
  // The reader points into the document it keeps.
  ReplyRecord(const ReplyRecord&) = delete;
  ReplyRecord& operator=(const ReplyRecord&) = delete;

  // A value passed on as the server wrote it.
  std::optional<std::string> data(size_t field, Presence presence) {
    if (!reader_) return std::nullopt;
    return take(reader_->string(field, presence));
  }
  // A text meant for people.
  std::optional<std::string> text(size_t field, Presence presence) {
    std::optional<std::string> v = data(field, presence);
    if (v) *v = displayable_server_text(*v);
    return v;
  }
  std::optional<uint64_t> u64(size_t field, Presence presence) {
    if (!reader_) return std::nullopt;
    return take(reader_->unsigned_int(field, presence, 64));
  }

  template <typename Record>
  std::expected<Record, std::string> result(Record record) const {
    if (error_) return std::unexpected(*error_);
    return record;
  }

 private:
  template <typename T>
  std::optional<T> take(std::expected<std::optional<T>, std::string> v) {
    if (v) return std::move(*v);
    fail(v.error());
    return std::nullopt;
  }
  // The reader's messages quote the reply, whatever bytes it held.
  void fail(std::string_view message) {
    error_ = displayable_server_text(message);
    reader_.reset();
  }

  std::optional<JsonNode> doc_;
  std::optional<RecordReader> reader_;
  std::optional<std::string> error_;
};

bool accepted(const platform::HttpReply& reply) { return reply.status == 200 || reply.status == 201; }

}  // namespace

std::string displayable_server_text(std::string_view bytes) {
  const std::string text = decode_utf8_lossy(bytes);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // C1 controls are U+0080..U+009F, two bytes C2 80..C2 9F in valid UTF-8.
    const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F || c1) {
      out += kReplacement;
      if (c1) ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool run_id_fits_url_path(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  for (char c : id) {
    const bool fits =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (!fits) return false;
  }
  return true;
}

std::expected<SeedResponse, std::string> read_seed_response(std::string_view text) {
  ReplyRecord r(text, "SeedResponse", {"seedId", "seed", "issuedAt", "expiresAt", "minElapsedSeconds", "error"});
  // Braced initialisers are evaluated in order: the first bad field is reported.
  return r.result(SeedResponse{r.data(0, Presence::Optional), r.data(1, Presence::Optional),
                               r.data(2, Presence::Optional), r.data(3, Presence::Optional),
                               r.u64(4, Presence::Optional), r.text(5, Presence::Optional)});
}

std::expected<Receipt, std::string> read_receipt(std::string_view text) {
  ReplyRecord r(text, "Receipt", {"id", "receivedAt", "url"});
  return r.result(Receipt{r.data(0, Presence::Required).value_or(""), r.text(1, Presence::Optional),
                          r.text(2, Presence::Optional)});
}

std::expected<ServerError, std::string> read_server_error(std::string_view text) {
  ReplyRecord r(text, "ServerError", {"error"});
  return r.result(ServerError{r.text(0, Presence::Optional)});
}

std::expected<RunSeed, std::string> seed_from_reply(const platform::HttpReply& reply) {
  auto parsed = read_seed_response(reply.body);
  if (!parsed) return std::unexpected(fmt::format("seed reply did not parse: {}", parsed.error()));
  const SeedResponse& r = *parsed;
  if (accepted(reply) && r.seedId && r.seed) {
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
  if (accepted(reply)) {
    auto receipt = read_receipt(reply.body);
    if (!receipt) {
      return std::unexpected(
          fmt::format("the server accepted the run but the reply did not parse: {}", receipt.error()));
    }
    // The id becomes the path of the run page that the window opens.
    if (!run_id_fits_url_path(receipt->id)) {
      return std::unexpected("the server accepted the run but sent a run id that cannot be used in a page address");
    }
    return *receipt;
  }
  auto refusal = read_server_error(reply.body);
  if (refusal && refusal->error && !refusal->error->empty()) return std::unexpected(*refusal->error);
  return std::unexpected(fmt::format("the server answered {}. Try again in a minute.", reply.status));
}

}  // namespace hv
