#include "server/store.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "server/postgres_store.h"
#include "server/sqlite_store.h"

namespace hv::server {

std::expected<std::optional<size_t>, std::string> Store::take_budgets(std::span<const BudgetCharge>, int64_t) {
  return std::unexpected(std::string("this store keeps no budgets"));
}

std::expected<void, std::string> Store::give_back_budget(std::string_view, double) {
  return std::unexpected(std::string("this store keeps no budgets"));
}

namespace sql {

// Plain SQL that SQLite and PostgreSQL both read the same way. A seed is used
// when a run carries it: the unique seed_id makes that, and a nonce seen
// twice, impossible even when two uploads race.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS seeds ("
    " id TEXT PRIMARY KEY,"
    " machine_id TEXT NOT NULL,"
    " seed TEXT NOT NULL,"
    " issued_at_seconds BIGINT NOT NULL,"
    " expires_at_seconds BIGINT NOT NULL,"
    " min_elapsed_seconds BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS runs ("
    " id TEXT PRIMARY KEY,"
    " seed_id TEXT NOT NULL UNIQUE REFERENCES seeds (id),"
    " machine_id TEXT NOT NULL,"
    " nonce TEXT NOT NULL UNIQUE,"
    " app_version TEXT NOT NULL,"
    " test_version TEXT NOT NULL,"
    " received_at BIGINT NOT NULL,"
    " payload TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS runs_by_machine ON runs (machine_id, received_at)",
    // The ranking table: one row per run and ranked figure. A figure's
    // standing is read from the index alone.
    "CREATE TABLE IF NOT EXISTS run_figures ("
    " run_id TEXT NOT NULL REFERENCES runs (id),"
    " test_version TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " value DOUBLE PRECISION NOT NULL,"
    " PRIMARY KEY (run_id, name))",
    "CREATE INDEX IF NOT EXISTS run_figures_by_test ON run_figures (test_version, name, value)",
    "CREATE TABLE IF NOT EXISTS figure_buckets ("
    " test_version TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " bucket BIGINT NOT NULL,"
    " runs BIGINT NOT NULL,"
    " PRIMARY KEY (test_version, name, bucket))",
    // A table of its own rather than a column of runs, so that a database
    // made before runs could be hidden needs no change to its tables.
    "CREATE TABLE IF NOT EXISTS hidden_runs (run_id TEXT PRIMARY KEY REFERENCES runs (id))",
};
const size_t kSchemaCount = std::size(kSchema);

// Indexes on renamed columns are made after the renames.
const ColumnRename kRenames[] = {{"seeds", "issued_at", "issued_at_seconds"},
                                 {"seeds", "expires_at", "expires_at_seconds"}};
const size_t kRenameCount = std::size(kRenames);
const char* const kIndexesAfterRenames[] = {
    "CREATE INDEX IF NOT EXISTS seeds_by_machine ON seeds (machine_id, issued_at_seconds)",
    "CREATE INDEX IF NOT EXISTS seeds_by_expiry ON seeds (expires_at_seconds)",
};
const size_t kIndexesAfterRenamesCount = std::size(kIndexesAfterRenames);

const char* const kSeedsSince = "SELECT COUNT(*) FROM seeds WHERE machine_id = $1 AND issued_at_seconds >= $2";
// A bounded batch, so that one request never pays for a long backlog.
const char* const kSweepSeeds =
    "DELETE FROM seeds WHERE id IN (SELECT id FROM seeds WHERE expires_at_seconds < $1"
    " AND NOT EXISTS (SELECT 1 FROM runs WHERE runs.seed_id = seeds.id) LIMIT 64)";
const char* const kInsertSeed =
    "INSERT INTO seeds (id, machine_id, seed, issued_at_seconds, expires_at_seconds, min_elapsed_seconds) "
    "VALUES ($1, $2, $3, $4, $5, $6)";
const char* const kFindSeed =
    "SELECT id, machine_id, seed, issued_at_seconds, expires_at_seconds, min_elapsed_seconds, "
    "EXISTS (SELECT 1 FROM runs WHERE runs.seed_id = seeds.id) FROM seeds WHERE id = $1";
const char* const kRunUses =
    "SELECT EXISTS (SELECT 1 FROM runs WHERE seed_id = $1), EXISTS (SELECT 1 FROM runs WHERE nonce = $2)";
const char* const kInsertRun =
    "INSERT INTO runs (id, seed_id, machine_id, nonce, app_version, test_version, received_at, payload) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";
const char* const kInsertFigure = "INSERT INTO run_figures (run_id, test_version, name, value) VALUES ($1, $2, $3, $4)";
const char* const kFindRun =
    "SELECT id, seed_id, machine_id, nonce, app_version, test_version, received_at, payload, "
    "EXISTS (SELECT 1 FROM hidden_runs WHERE run_id = runs.id) FROM runs WHERE id = $1";
const char* const kRunFigures = "SELECT test_version, name, value FROM run_figures WHERE run_id = $1 ORDER BY name";
// Both counts of rows are ranges of the (test_version, name, value) index
// within one bucket.
const char* const kStanding =
    "SELECT (SELECT COALESCE(SUM(runs), 0) FROM figure_buckets WHERE test_version = $1 AND name = $2 AND bucket < $3)"
    " + (SELECT COUNT(*) FROM run_figures WHERE test_version = $1 AND name = $2 AND value >= $4 AND value < $5),"
    " (SELECT COUNT(*) FROM run_figures WHERE test_version = $1 AND name = $2 AND value = $5),"
    " (SELECT COALESCE(SUM(runs), 0) FROM figure_buckets WHERE test_version = $1 AND name = $2)";
const char* const kAddToBucket =
    "INSERT INTO figure_buckets (test_version, name, bucket, runs) VALUES ($1, $2, $3, 1) "
    "ON CONFLICT (test_version, name, bucket) DO UPDATE SET runs = figure_buckets.runs + 1";
const char* const kTakeFromBucket =
    "UPDATE figure_buckets SET runs = runs - 1 WHERE test_version = $1 AND name = $2 AND bucket = $3";
const char* const kAnyBucket = "SELECT EXISTS (SELECT 1 FROM figure_buckets)";
const char* const kAllFigures = "SELECT test_version, name, value FROM run_figures";
const char* const kSetBucket = "INSERT INTO figure_buckets (test_version, name, bucket, runs) VALUES ($1, $2, $3, $4)";
const char* const kMachineRuns =
    "SELECT id, received_at FROM runs WHERE machine_id = $1 AND id <> $2"
    " AND NOT EXISTS (SELECT 1 FROM hidden_runs WHERE run_id = runs.id)"
    " ORDER BY received_at DESC, id DESC LIMIT $3";
const char* const kFigureBuckets =
    "SELECT name, bucket, runs FROM figure_buckets WHERE test_version = $1 AND runs > 0 ORDER BY name, bucket";
// A range of the (test_version, name, value) index within one bucket.
const char* const kValueInBucket =
    "SELECT value FROM run_figures WHERE test_version = $1 AND name = $2 AND value >= $3 AND value < $4"
    " ORDER BY value LIMIT 1 OFFSET $5";
// A machine's ranked run is one row of machine_ranked; its figures, a range
// of the run_figures key.
const char* const kMachineFigures =
    "SELECT run_figures.name, run_figures.value FROM machine_ranked"
    " JOIN run_figures ON run_figures.run_id = machine_ranked.run_id"
    " WHERE machine_ranked.machine_id = $1 AND run_figures.test_version = $2 ORDER BY run_figures.name";
const char* const kRunExists = "SELECT EXISTS (SELECT 1 FROM runs WHERE id = $1)";
const char* const kHideRun = "INSERT INTO hidden_runs (run_id) VALUES ($1) ON CONFLICT DO NOTHING";
const char* const kDropFigures = "DELETE FROM run_figures WHERE run_id = $1";
const char* const kDropHidden = "DELETE FROM hidden_runs WHERE run_id = $1";
const char* const kDeleteRun = "DELETE FROM runs WHERE id = $1 RETURNING seed_id";
const char* const kDeleteSeed = "DELETE FROM seeds WHERE id = $1";
const char* const kListRuns =
    "SELECT id, machine_id, test_version, received_at, "
    "EXISTS (SELECT 1 FROM hidden_runs WHERE run_id = runs.id), "
    "EXISTS (SELECT 1 FROM unverified_runs WHERE run_id = runs.id), "
    "COALESCE((SELECT key_name FROM run_signers WHERE run_id = runs.id), ''), "
    "COALESCE((SELECT reason FROM unverified_runs WHERE run_id = runs.id), '') FROM runs ORDER BY received_at, id";
const char* const kCheck = "SELECT COUNT(*) FROM (SELECT 1 FROM runs LIMIT 1) AS one";

RankBucket rank_bucket(double value) {
  if (!(value > 0) || !std::isfinite(value)) return {-(int64_t{1} << 40), -std::numeric_limits<double>::max()};
  int exponent = 0;
  const double mantissa = std::frexp(value, &exponent);  // value = mantissa * 2^exponent, mantissa in [0.5, 1)
  // 2 * mantissa - 1 is in [0, 1) and exact; times 64 is exact too.
  const auto step = static_cast<int64_t>((2 * mantissa - 1) * 64);
  return {int64_t{exponent - 1} * 64 + step, std::ldexp(1 + static_cast<double>(step) / 64, exponent - 1)};
}

BucketBounds bucket_bounds(int64_t bucket) {
  // Values that are not above zero: everything below the least positive double.
  if (bucket == rank_bucket(0).bucket) {
    return {-std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min()};
  }
  const int64_t exponent = bucket >= 0 ? bucket / 64 : -((-bucket + 63) / 64);  // rounded down
  const int64_t step = bucket - exponent * 64;
  const int e = static_cast<int>(exponent);
  return {std::ldexp(1 + static_cast<double>(step) / 64, e), std::ldexp(1 + static_cast<double>(step + 1) / 64, e)};
}

namespace {

std::string disagreement(const std::string& name) {
  return fmt::format("the bucket counts of {} disagree with its figures", name);
}

// One figure's buckets, ascending, with one value possibly taken away.
struct FigureCounts {
  const std::string& name;
  std::span<const BucketCount> buckets;
  std::optional<double> left_out;
  int64_t left_out_bucket = 0;

  uint64_t count(const BucketCount& b) const { return b.runs - (left_out && b.bucket == left_out_bucket ? 1 : 0); }
};

// The value of a 0-based rank in ascending order: the bucket where the
// running count passes it, then the rank's place inside that bucket. In the
// bucket of the left-out value x, the values below x keep their places and
// the others move up by one, past x (or past one of its equals).
std::expected<double, std::string> value_at(const FigureCounts& f, const ValueInBucket& value_in_bucket,
                                            uint64_t rank) {
  uint64_t before = 0;
  for (const BucketCount& b : f.buckets) {
    const uint64_t here = f.count(b);
    if (rank < before + here) {
      const BucketBounds bounds = bucket_bounds(b.bucket);
      auto v = value_in_bucket(f.name, bounds, rank - before);
      if (v && *v && f.left_out && b.bucket == f.left_out_bucket && !(**v < *f.left_out)) {
        v = value_in_bucket(f.name, bounds, rank - before + 1);
      }
      if (!v) return std::unexpected(v.error());
      if (!*v) return std::unexpected(disagreement(f.name));
      return **v;
    }
    before += here;
  }
  return std::unexpected(disagreement(f.name));
}

}  // namespace

std::expected<std::vector<FigureMedian>, std::string> medians_from_buckets(const std::vector<BucketCount>& counts,
                                                                           const ValueInBucket& value_in_bucket,
                                                                           const std::vector<LeftOut>& left_out) {
  std::vector<FigureMedian> out;
  for (size_t first = 0; first < counts.size();) {
    size_t end = first;
    uint64_t total = 0;
    for (; end < counts.size() && counts[end].name == counts[first].name; ++end) total += counts[end].runs;
    FigureCounts f{counts[first].name, std::span(counts).subspan(first, end - first)};
    first = end;
    auto l = std::find_if(left_out.begin(), left_out.end(), [&](const LeftOut& x) { return x.name == f.name; });
    if (l != left_out.end()) {
      f.left_out = l->value;
      f.left_out_bucket = rank_bucket(l->value).bucket;
      const bool counted = std::any_of(f.buckets.begin(), f.buckets.end(), [&](const BucketCount& b) {
        return b.bucket == f.left_out_bucket && b.runs > 0;
      });
      if (!counted) return std::unexpected(disagreement(f.name));
      --total;
    }
    if (total == 0) continue;
    auto low = value_at(f, value_in_bucket, (total - 1) / 2);
    if (!low) return std::unexpected(low.error());
    double median = *low;
    if (total % 2 == 0) {
      auto high = value_at(f, value_in_bucket, total / 2);
      if (!high) return std::unexpected(high.error());
      median = *low / 2 + *high / 2;  // halves first: the sum of two large values may overflow
    }
    out.push_back({f.name, median, total});
  }
  return out;
}

std::string rename_statement(const ColumnRename& r) {
  return fmt::format("ALTER TABLE {} RENAME COLUMN {} TO {}", r.table, r.old, r.renamed);
}

}  // namespace sql

std::expected<void, std::string> Store::read_with(const SqlBody&) {
  return std::unexpected(std::string("this store keeps no tables for browsing"));
}

std::expected<void, std::string> Store::write_with(const SqlBody&) {
  return std::unexpected(std::string("this store keeps no tables for browsing"));
}

StoreFault store_fault(std::string_view error) {
  if (error.starts_with(kStoreBusy)) return StoreFault::Busy;
  if (error.starts_with(kStoreFull)) return StoreFault::Full;
  return StoreFault::Unavailable;
}

std::expected<std::unique_ptr<Store>, std::string> open_store(const std::string& database_url,
                                                              std::chrono::milliseconds timeout) {
  if (database_url.starts_with("sqlite:")) {
    const std::string path = database_url.substr(7);
    if (path.empty()) return std::unexpected("--database sqlite: needs a file path, as in sqlite:/var/lib/results.db");
    return open_sqlite_store(path, timeout);
  }
  if (database_url.starts_with("postgresql://") || database_url.starts_with("postgres://")) {
    return open_postgres_store(database_url, 8, timeout);
  }
  return std::unexpected("--database wants sqlite:PATH or a postgresql:// address");
}

std::string describe_database(const std::string& database_url) {
  // A password, as in postgresql://user:secret@host/db or ?password=secret,
  // stays out of messages.
  std::string text = database_url;
  const size_t scheme = text.find("://");
  const size_t at = text.find('@');
  if (scheme != std::string::npos && at != std::string::npos) {
    const size_t colon = text.find(':', scheme + 3);
    if (colon != std::string::npos && colon < at) text = text.substr(0, colon + 1) + "***" + text.substr(at);
  }
  const size_t password = text.find("password=");
  if (password != std::string::npos) {
    const size_t end = text.find('&', password);
    text = text.substr(0, password + 9) + "***" + (end == std::string::npos ? "" : text.substr(end));
  }
  return text;
}

}  // namespace hv::server
