#include "server/service.h"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <expected>

#include "core/diagnostics.h"
#include "core/hashes.h"
#include "core/inference_reference.h"
#include "core/json.h"
#include "core/json_reader.h"
#include "core/product.h"
#include "core/text.h"
#include "compare/comparison.h"
#include "server/browse_store.h"
#include "server/compare_page.h"
#include "server/limits.h"
#include "server/plausibility.h"
#include "server/run_page.h"
#include "server/run_view.h"
#include "server/stored_figures.h"
#include "server/upload_document.h"

namespace hv::server {
namespace {

// An upload whose schema number differs is refused with 422, with the same text as an unknown
// version.
constexpr uint64_t kSchema = 2;

Reply json_reply(int status, const Json& body) { return {status, "application/json", to_compact_json(body)}; }

Reply refuse(int status, std::string_view text) {
  return json_reply(status, Json::object().add("error", Json::string(text)));
}


Reply html_page(int status, std::string_view title, std::string text) {
  return Reply{status, "text/html; charset=utf-8", render_message_page(title, text)};
}

// The answer to a request the store failed: busy, full or unavailable.
Reply store_failure(std::string_view what, const std::string& error, bool page) {
  // A full disk fails every write until someone frees space: the log says
  // so once a minute, not once per request.
  static SharedLimiter full_disk_lines(1, std::chrono::minutes(1));
  const StoreFault fault = store_fault(error);
  if (fault != StoreFault::Full || full_disk_lines.take()) diagnostic(fmt::format("[results] {}: {}", what, error));
  Reply reply;
  switch (fault) {
    case StoreFault::Busy:
      reply = page ? html_page(503, "Try again in a minute", "The results store is busy.")
                   : refuse(503, "the results store is busy");
      reply.store_fault = "busy";
      break;
    case StoreFault::Full:
      reply = page ? html_page(507, "Try again later", "The results store is full.")
                   : refuse(507, "the results store is full");
      reply.store_fault = "full";
      break;
    case StoreFault::Unavailable:
      reply = page ? html_page(503, "Try again in a minute", "The results store is not available.")
                   : refuse(503, "the results store is not available; try again in a minute");
      reply.store_fault = "unavailable";
      break;
  }
  return reply;
}

Reply no_random() { return refuse(503, "the server could not draw random bytes; try again in a minute"); }

// Uppercase digits fail too, so one value has one spelling and ids can be compared as plain text.
bool is_lower_hex(std::string_view s, size_t length) {
  if (s.size() != length) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// `bytes` random bytes as lowercase hexadecimal; nothing when the generator fails.
std::optional<std::string> random_hex(size_t bytes) {
  // The buffer caps a request at 64 bytes. Each byte becomes two digits: 12 bytes give an id of 24
  // characters, 32 bytes a seed of 64.
  std::array<unsigned char, 64> buf{};
  if (bytes > buf.size() || RAND_bytes(buf.data(), static_cast<int>(bytes)) != 1) return std::nullopt;
  return hex_lower(buf.data(), bytes);
}

// The versions this server has the checks for.
bool known_versions(std::string_view app, std::string_view test) { return app == kAppVersion && test == kTestVersion; }

const std::string kUnknownVersions =
    fmt::format("this server accepts results of application version {}, test set {} only", kAppVersion, kTestVersion);

// The hashes that depend on the seed alone, recomputed; the first one that
// differs from the upload's, or nothing.
std::optional<std::string> seed_hash_mismatch(const JsonNode& document, const std::string& seed) {
  const uint64_t h = seed_hash(seed);
  const InferenceHashes inference = inference_hashes(h);
  // The names are the kernels' keys in the upload. They are tested in this order, so with several
  // wrong hashes the refusal names the first one listed here.
  const std::pair<std::string_view, std::string> expected[] = {{"seedChallenge", seed_challenge_hash(seed)},
                                                               {"inferenceInt8", inference.int8_hash},
                                                               {"inferenceFp16", inference.fp16_hash}};
  for (const auto& [kernel, hash] : expected) {
    const std::optional<std::string> sent = output_hash(document, kernel);
    // A missing hash is refused like a wrong one; leaving it out does not skip the check.
    if (!sent) return fmt::format("the output hash `{}` is missing", kernel);
    if (*sent != hash) return fmt::format("the output hash `{}` does not match the run's seed", kernel);
  }
  return std::nullopt;
}

constexpr std::string_view kSeedMembers[] = {"appVersion", "testVersion", "machineId"};

// The three members of the seed request and nothing else: no array form, no
// member it does not have. Empty when it reads, else the reason.
std::string read_seed_request(std::string_view body, std::string& app_version, std::string& test_version,
                              std::string& machine_id) {
  // An object of strings, one level deep. The value cap leaves room for a
  // member too many, so that such a request hears which one it was.
  auto doc = parse_json(body, 2, 8);
  if (!doc) return doc.error();
  if (doc->kind != JsonNode::Kind::Object) {
    return "it must be a JSON object with the members `appVersion`, `testVersion` and `machineId`";
  }
  for (const std::string& key : doc->keys) {
    if (std::find(std::begin(kSeedMembers), std::end(kSeedMembers), key) == std::end(kSeedMembers)) {
      return fmt::format("unknown field `{}`", key);
    }
  }
  auto r = RecordReader::open(*doc, "SeedRequest", kSeedMembers);
  if (!r) return r.error();
  std::string* targets[] = {&app_version, &test_version, &machine_id};
  for (size_t i = 0; i < std::size(targets); ++i) {
    auto v = r->string(i, Presence::Required);
    if (!v) return v.error();
    *targets[i] = std::move(**v);
  }
  return {};
}

}  // namespace

// Uses the system clock and not a steady one, because these times are stored, compared after a
// restart and shown as UTC.
int64_t system_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// gmtime_r() fills the caller's own struct, so threads that format times at once do not share a
// buffer. A four-digit year gives 20 characters, which fits `buf` with its terminator.
std::string utc_text(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// No character here can end a path segment or start a query, so an accepted id can stand in a URL
// as it is. Issued ids fit the limit: "sd_" and 24 digits make 27 characters.
bool is_run_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

ResultsService::ResultsService(Store& store, std::string key, std::string public_url, ServicePolicy policy,
                               Clock clock)
    : ResultsService(store, KeyRing{{std::string(kDefaultKeyName), std::move(key), false}}, std::move(public_url),
                     policy, std::move(clock)) {}

ResultsService::ResultsService(Store& store, KeyRing keys, std::string public_url, ServicePolicy policy, Clock clock)
    : store_(store),
      keys_(std::move(keys)),
      public_url_(std::move(public_url)),
      policy_(policy),
      clock_(std::move(clock)) {}

const UploadKey* ResultsService::signer(std::string_view body, std::string_view signature) const {
  // The length of a signature is no secret; its bytes are compared in
  // constant time, against every key whichever matches, so that timing
  // reveals neither how much of it was right nor which key it was.
  const UploadKey* found = nullptr;
  for (const UploadKey& k : keys_) {
    const std::string expected = hmac_sha256_hex(k.key, body);
    const bool match =
        signature.size() == expected.size() && CRYPTO_memcmp(signature.data(), expected.data(), expected.size()) == 0;
    if (match && !found) found = &k;
  }
  return found;
}

std::expected<const UploadKey*, Reply> ResultsService::check_signature(std::string_view body,
                                                                       std::string_view signature,
                                                                       std::string_view what) const {
  if (signature.empty()) {
    return std::unexpected(refuse(401, fmt::format("the {} is not signed (no X-HV-Signature header)", what)));
  }
  const UploadKey* key = signer(body, signature);
  if (!key) {
    return std::unexpected(refuse(
        401, fmt::format("the {} signature does not match: this program was built with a different upload key", what)));
  }
  if (key->revoked) {
    return std::unexpected(refuse(403, "the upload key this program was built with was withdrawn by the results "
                                       "server's operator; a build with a current key can upload"));
  }
  return key;
}

std::optional<Reply> ResultsService::signature_refusal(std::string_view body, std::string_view signature,
                                                      bool upload) const {
  auto key = check_signature(body, signature, upload ? "upload" : "request");
  if (!key) return key.error();
  return std::nullopt;
}

Reply ResultsService::issue_seed(std::string_view body, std::string_view signature) {
  if (auto refusal = signature_refusal(body, signature, false)) return *refusal;
  if (body.size() > kSeedBodyLimit) {
    return refuse(413, fmt::format("the seed request is larger than the {} bytes a seed request has at most",
                                   kSeedBodyLimit));
  }
  auto doc = parse_json(body);
  std::string machine_id;
  std::string app_version;
  std::string test_version;
  const std::string error = read_seed_request(body, app_version, test_version, machine_id);
  if (!error.empty()) return refuse(400, fmt::format("the seed request is malformed: {}", error));
  if (!is_lower_hex(machine_id, 32)) {
    return refuse(400, "the seed request is malformed: `machineId` must be 32 lowercase hexadecimal digits");
  }
  if (!known_versions(app_version, test_version)) return refuse(422, kUnknownVersions);

  const auto id = random_hex(12);
  const auto seed_text = random_hex(32);
  if (!id || !seed_text) return no_random();
  const int64_t now = clock_();
  SeedRecord seed{.id = "sd_" + *id,
                  .machine_id = machine_id,
                  .seed = *seed_text,
                  .issued_at_seconds = now,
                  .expires_at_seconds = now + policy_.seed_lifetime.count(),
                  .min_elapsed_seconds = policy_.min_run_seconds};
  auto issued = store_.issue_seed(seed, now - policy_.seed_window.count(), policy_.seeds_per_machine);
  if (!issued) return store_failure("seed", issued.error(), false);
  if (*issued == SeedIssue::TooMany) {
    return refuse(429, fmt::format("too many seeds were requested for this machine in the last {} minutes; wait "
                                   "a while before starting another run",
                                   policy_.seed_window.count() / 60));
  }
  return json_reply(201, Json::object()
                             .add("seedId", Json::string(seed.id))
                             .add("seed", Json::string(seed.seed))
                             .add("issuedAt", Json::string(utc_text(seed.issued_at_seconds)))
                             .add("expiresAt", Json::string(utc_text(seed.expires_at_seconds)))
                             .add("minElapsedSeconds", Json::integer(seed.min_elapsed_seconds)));
}

Reply ResultsService::accept_upload(std::string_view body, std::string_view signature) {
  auto key = check_signature(body, signature, "upload");
  if (!key) return key.error();
  auto upload = read_upload_document(body);
  if (!upload) return refuse(400, fmt::format("the upload is malformed: {}", upload.error()));
  const UploadSummary& u = upload->summary;
  if (!is_lower_hex(u.machineId, 32)) {
    return refuse(400, "the upload is malformed: `machineId` must be 32 lowercase hexadecimal digits");
  }
  if (!is_lower_hex(u.nonce, 32)) {
    return refuse(400, "the upload is malformed: `nonce` must be 32 lowercase hexadecimal digits");
  }
  if (u.schema != kSchema || !known_versions(u.appVersion, u.testVersion)) return refuse(422, kUnknownVersions);

  if (u.seedId.starts_with("qs_")) {
    return refuse(422, "the run used a seed made on this machine because the seed request before the run failed; "
                       "only runs with a seed from this server can be checked");
  }
  auto found = is_run_id(u.seedId) ? store_.find_seed(u.seedId) : std::optional<SeedRecord>();
  if (!found) return store_failure("upload", found.error(), false);
  if (!*found) return refuse(422, "the run's seed was not issued by this server");
  const SeedRecord& seed = **found;
  if (seed.machine_id != u.machineId) return refuse(422, "the run's seed was issued to a different machine");
  if (seed.seed != u.seed) return refuse(422, "the run's seed text is not the one issued under its seed id");
  if (seed.used) return refuse(409, "the run's seed was already used by an uploaded run; every run needs a fresh seed");
  const int64_t now = clock_();
  if (now > seed.expires_at_seconds) {
    return refuse(410, fmt::format("the run's seed expired at {}; start a new run to get a fresh one",
                                   utc_text(seed.expires_at_seconds)));
  }
  const double minimum = static_cast<double>(seed.min_elapsed_seconds);
  if (!u.runDurationSeconds || *u.runDurationSeconds < minimum) {
    return refuse(422, fmt::format("the run lasted {}, less than the {} s its seed requires",
                                   u.runDurationSeconds ? fmt::format("{:.1f} s", *u.runDurationSeconds)
                                                        : std::string("an unknown time"),
                                   seed.min_elapsed_seconds));
  }
  // A run starts after its seed is issued and ends before it expires.
  const double lifetime = static_cast<double>(seed.expires_at_seconds - seed.issued_at_seconds);
  if (*u.runDurationSeconds > lifetime) {
    return refuse(422, fmt::format("the run lasted {:.1f} s, longer than the {} s its seed lives",
                                   *u.runDurationSeconds, seed.expires_at_seconds - seed.issued_at_seconds));
  }
  // The claimed duration is the client's word; the time since the seed was
  // issued is the server's own.
  if (now - seed.issued_at_seconds < static_cast<int64_t>(seed.min_elapsed_seconds)) {
    return refuse(422, fmt::format("the upload came {} s after its seed was issued, sooner than the {} s a run "
                                   "takes at least",
                                   now - seed.issued_at_seconds, seed.min_elapsed_seconds));
  }
  if (auto mismatch = seed_hash_mismatch(upload->document, seed.seed)) return refuse(422, *mismatch);
  if (auto why = inconsistency(read_run_view(upload->document))) {
    return refuse(422, fmt::format("the run's figures contradict each other: {}", *why));
  }
  auto held_back = peer_check(upload->document);
  if (!held_back) return held_back.error();

  const auto id = random_hex(12);
  if (!id) return no_random();
  RunRecord run{.id = *id,
                .seed_id = seed.id,
                .machine_id = u.machineId,
                .nonce = u.nonce,
                .app_version = u.appVersion,
                .test_version = u.testVersion,
                .received_at = now,
                .payload = std::string(body),
                .headline = u.headline,
                .unverified_reason = *held_back,
                .key_name = (*key)->name};
  auto stored = store_.store_run(run);
  if (!stored) return store_failure("upload", stored.error(), false);
  if (*stored == RunStore::SeedUsed) {
    return refuse(409, "the run's seed was already used by an uploaded run; every run needs a fresh seed");
  }
  if (*stored == RunStore::NonceSeen) return refuse(409, "this upload was already received (its nonce was seen before)");
  // Only now, with the run committed, does the client hear that it was kept.
  Json receipt = Json::object()
                     .add("id", Json::string(run.id))
                     .add("receivedAt", Json::string(utc_text(run.received_at)))
                     .add("url", Json::string(fmt::format("{}/runs/{}", public_url_, run.id)));
  if (!run.unverified_reason.empty()) receipt.add("unverified", Json::string(run.unverified_reason));
  return json_reply(201, receipt);
}

std::expected<std::string, Reply> ResultsService::peer_check(const JsonNode& document) {
  const RunSummary summary = summarise_run(document);
  std::string why;
  auto read = store_.read_with([&](Sql& sql) -> std::expected<void, std::string> {
    for (ModelKind kind : {ModelKind::Cpu, ModelKind::Gpu}) {
      auto peers = browse::peers(sql, kind, summary.model(kind));
      if (!peers) return std::unexpected(peers.error());
      if (auto outlier = peer_outlier(summary, kind, *peers)) {
        why = *outlier;
        return {};
      }
    }
    return {};
  });
  if (!read) return std::unexpected(store_failure("upload", read.error(), false));
  return why;
}

Reply ResultsService::health() {
  auto checked = store_.check();
  if (checked) return {200, "text/plain; charset=utf-8", "ok\n"};
  Reply reply = store_failure("health", checked.error(), false);
  return {503, "text/plain; charset=utf-8", fmt::format("{}\n", reply.store_fault), {}, reply.store_fault};
}

Reply ResultsService::run_document(std::string_view id) {
  auto run = is_run_id(id) ? store_.find_run(id) : std::optional<RunRecord>();
  if (!run) return store_failure("run", run.error(), false);
  if (!*run) return refuse(404, "no stored run has this id");
  if ((*run)->hidden) return refuse(410, "this run was withdrawn from the results");
  auto document = parse_json((*run)->payload);
  if (!document) {
    diagnostic(fmt::format("[results] run: stored run {} does not parse: {}", (*run)->id, document.error()));
    return refuse(500, "the stored run could not be read");
  }
  return {200, "application/json", public_document_text(*document)};
}

Reply ResultsService::run_page(std::string_view id) {
  auto run = is_run_id(id) ? store_.find_run(id) : std::optional<RunRecord>();
  if (!run) return store_failure("page", run.error(), true);
  if (!*run) {
    return {404, "text/html; charset=utf-8",
            render_message_page("Run not found", "No stored run has this address.")};
  }
  if ((*run)->hidden) {
    return {410, "text/html; charset=utf-8",
            render_message_page("Run withdrawn", "This run was withdrawn from the results.")};
  }
  auto standings = store_.standings((*run)->id);
  if (!standings) {
    diagnostic(fmt::format("[results] page: {}", standings.error()));
    standings = std::vector<Standing>{};
  }
  auto document = parse_json((*run)->payload);
  if (!document) {
    diagnostic(fmt::format("[results] page: stored run {} does not parse: {}", (*run)->id, document.error()));
    return {500, "text/html; charset=utf-8",
            render_message_page("Run unreadable", "The stored run could not be read.")};
  }
  // Bounded, so that a machine with many runs still gets a page of one size.
  constexpr size_t kMachineRunLinks = 20;
  auto others = store_.machine_runs((*run)->machine_id, (*run)->id, kMachineRunLinks);
  if (!others) {
    diagnostic(fmt::format("[results] page: {}", others.error()));
    others = std::vector<MachineRun>{};
  }
  RunPage page{(*run)->id, utc_text((*run)->received_at), *document, *standings};
  const RunSummary summary = summarise_run(*document);
  page.cpu_model = summary.cpu_model;
  page.gpu_model = summary.gpu_model;
  auto held_back = store_.read_with([&](Sql& sql) -> std::expected<void, std::string> {
    auto reason = browse::unverified_reason(sql, (*run)->id);
    if (!reason) return std::unexpected(reason.error());
    page.unverified_reason = reason->value_or("");
    return {};
  });
  if (!held_back) diagnostic(fmt::format("[results] page: {}", held_back.error()));
  for (const MachineRun& other : *others) {
    const bool older = std::pair(other.received_at, std::string_view(other.id)) <
                       std::pair((*run)->received_at, std::string_view((*run)->id));
    page.machine_runs.push_back({other.id, utc_text(other.received_at), older});
  }
  // The run itself is one of each standing's total: a second is another
  // machine, which the median page has for a median.
  page.median_link = std::any_of(page.standings.begin(), page.standings.end(),
                                 [](const Standing& s) { return s.total >= 2; });
  return {200, "text/html; charset=utf-8", render_run_page(page)};
}

namespace {

struct ComparedSide {
  RunRecord record;
  RunView view;
};

// Either a run's figures or the page that says why there are none. `which`
// names the run in those pages ("first ", "second ", or nothing for one run).
std::expected<ComparedSide, Reply> load_compared_run(Store& store, std::string_view id, std::string_view which) {
  auto run = is_run_id(id) ? store.find_run(id) : std::optional<RunRecord>();
  if (!run) return std::unexpected(store_failure("compare", run.error(), true));
  if (!*run) {
    return std::unexpected(html_page(404, "Run not found", fmt::format("No stored run has the {}address.", which)));
  }
  if ((*run)->hidden) {
    return std::unexpected(
        html_page(410, "Run withdrawn", fmt::format("The {}run was withdrawn from the results.", which)));
  }
  auto document = parse_json((*run)->payload);
  if (!document) {
    diagnostic(fmt::format("[results] compare: stored run {} does not parse: {}", (*run)->id, document.error()));
    return std::unexpected(
        html_page(500, "Run unreadable", fmt::format("The stored {}run could not be read.", which)));
  }
  RunView view = read_run_view(*document);
  return ComparedSide{std::move(**run), std::move(view)};
}

// The ranked figures of a run, and the same figures as the medians of the
// other machines of its test version. Neither side has a spread, so each
// band is its kind's floor: a median has no passes, and a band half made of
// one run's spread would claim a precision the median does not have.
std::pair<RunFigures, RunFigures> median_sides(const RunFigures& run, const std::vector<FigureMedian>& medians) {
  std::pair<RunFigures, RunFigures> out;
  out.first.machine = run.machine;  // the median has no machine: the run's heads the page alone
  out.second.machine = run.machine;
  for (const Figure& f : run.figures) {
    const std::optional<std::string_view> score = ranked_score_of(f.key);
    if (!score) continue;
    Figure mine = f;
    mine.spread_percent = 0;
    Figure median = mine;
    median.value.reset();
    median.unavailable = "no stored run measured it";
    for (const FigureMedian& m : medians) {
      if (m.name == *score) median.value = m.value;
    }
    if (median.value) median.unavailable.clear();
    out.first.figures.push_back(std::move(median));
    out.second.figures.push_back(std::move(mine));
  }
  return out;
}

}  // namespace

Reply ResultsService::compare_page(std::string_view old_id, std::string_view new_id) {
  auto old_run = load_compared_run(store_, old_id, "first ");
  if (!old_run) return old_run.error();
  auto new_run = load_compared_run(store_, new_id, "second ");
  if (!new_run) return new_run.error();

  // The store's test version is the one the upload was checked under.
  const ComparedRun old_side{stored_run_figures(old_run->view), old_run->record.id, old_run->record.test_version};
  const ComparedRun new_side{stored_run_figures(new_run->view), new_run->record.id, new_run->record.test_version};
  const Comparison comparison = compare_runs(old_side, new_side);
  return {200, "text/html; charset=utf-8",
          render_compare_page({.old_id = old_run->record.id,
                               .new_id = new_run->record.id,
                               .old_received_at = utc_text(old_run->record.received_at),
                               .new_received_at = utc_text(new_run->record.received_at),
                               .old_test_version = old_run->record.test_version,
                               .new_test_version = new_run->record.test_version,
                               .comparison = comparison})};
}

Reply ResultsService::median_compare_page(std::string_view id) {
  auto run = load_compared_run(store_, id, "");
  if (!run) return run.error();
  const RunRecord& record = run->record;
  // The run's machine is left out, by whichever of its runs it is ranked:
  // the run is set against the other machines only.
  auto medians = store_.medians(record.test_version, record.machine_id);
  if (!medians) return store_failure("compare", medians.error(), true);
  uint64_t machines = 0;
  for (const FigureMedian& m : *medians) machines = std::max(machines, m.machines);
  auto [median, mine] = median_sides(stored_run_figures(run->view), *medians);
  const ComparedRun old_side{std::move(median), "median", record.test_version};
  const ComparedRun new_side{std::move(mine), record.id, record.test_version};
  const Comparison comparison = compare_runs(old_side, new_side);
  return {200, "text/html; charset=utf-8",
          render_compare_page({.old_id = "median",
                               .new_id = record.id,
                               .old_received_at = "",
                               .new_received_at = utc_text(record.received_at),
                               .old_test_version = record.test_version,
                               .new_test_version = record.test_version,
                               .comparison = comparison,
                               .median_of_machines = machines})};
}

}  // namespace hv::server
