#pragma once
// Where seeds and runs are kept: SQLite for one machine, PostgreSQL for a
// service that outgrows one. Both implement this interface over one schema,
// and every method is safe to call from several threads at once. A failure
// of the database itself comes back as text; the outcomes a client causes
// (a used seed, a nonce seen before) are values.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/sql_access.h"

namespace hv::server {

// A few seconds: long enough for any query of a healthy database, short
// enough that a stalled one answers its client while it still waits.
inline constexpr std::chrono::milliseconds kDefaultStoreTimeout{3000};

struct SeedRecord {
  std::string id;
  std::string machine_id;
  std::string seed;
  int64_t issued_at_seconds = 0;  // since 1970-01-01 UTC
  int64_t expires_at_seconds = 0;
  uint64_t min_elapsed_seconds = 0;
  bool used = false;  // a stored run carries it; read only
};

struct RunRecord {
  std::string id;
  std::string seed_id;
  std::string machine_id;
  std::string nonce;
  std::string app_version;
  std::string test_version;
  int64_t received_at = 0;
  std::string payload;  // the upload body exactly as received
  // The figures a run page ranks against the other machines of its test version.
  std::vector<std::pair<std::string, double>> headline;
  bool hidden = false;  // an operator took it out of view; read only
  // Why the run is held back from the rankings until an operator approves
  // it; empty for a run that is ranked as it comes.
  std::string unverified_reason = {};
  std::string key_name = {};  // the name of the key that signed it
};

// One line of the operator's list of runs.
struct RunListing {
  std::string id;
  std::string machine_id;
  std::string test_version;
  int64_t received_at = 0;
  bool hidden = false;
  bool unverified = false;
  std::string key_name = {};
  std::string unverified_reason = {};
};

// Where one figure of a run stands among the ranked machines of the same
// test version that have it, the run standing for its machine: how many are
// lower, how many equal (the run itself counted), and how many there are.
struct Standing {
  std::string name;
  uint64_t below = 0;
  uint64_t equal = 0;
  uint64_t total = 0;
  friend bool operator==(const Standing&, const Standing&) = default;
};

// Another run of the same machine, for the links of a run page.
struct MachineRun {
  std::string id;
  int64_t received_at = 0;
};

// The median of one ranked figure over the ranked machines of a test version
// that measured it, and how many those are.
struct FigureMedian {
  std::string name;
  double value = 0;
  uint64_t machines = 0;
};

// One token wanted from the shared bucket `key`, which holds at most `burst`
// tokens and refills at `burst` per `period_seconds` (above zero). A burst
// below one refuses everything.
struct BudgetCharge {
  std::string key;
  double burst = 0;
  double period_seconds = 0;
};

enum class SeedIssue { Issued, TooMany };
enum class RunStore { Stored, SeedUsed, NonceSeen };
enum class RunChange { Done, NoSuchRun };

class Store {
 public:
  virtual ~Store() = default;

  // Stores the seed unless its machine already has `limit` seeds issued at
  // or after `since`; the count and the insert are one step. Some seeds that
  // expired before the new one was issued, and carry no run, are deleted on
  // the way, so that the table holds about the seeds of one lifetime.
  virtual std::expected<SeedIssue, std::string> issue_seed(const SeedRecord& seed, int64_t since, size_t limit) = 0;
  virtual std::expected<std::optional<SeedRecord>, std::string> find_seed(std::string_view id) = 0;
  // Stores the run and its headline figures in one transaction, unless its
  // seed already carries a run or its nonce was seen. Returns only once the
  // run is durable.
  virtual std::expected<RunStore, std::string> store_run(const RunRecord& run) = 0;
  virtual std::expected<std::optional<RunRecord>, std::string> find_run(std::string_view id) = 0;
  // Where each ranked figure of the run stands, from the ranking table
  // (one row per run and figure, indexed by test version, figure and value).
  virtual std::expected<std::vector<Standing>, std::string> standings(std::string_view run_id) = 0;

  // The visible runs of the machine other than `except_run_id`, newest
  // first, at most `limit` of them: a page lists them, so the list is bounded.
  virtual std::expected<std::vector<MachineRun>, std::string> machine_runs(std::string_view machine_id,
                                                                           std::string_view except_run_id,
                                                                           size_t limit) = 0;
  // The median of each ranked figure of a test version, by name, over the
  // ranked machines other than `except_machine_id` (every one for an id no
  // ranked machine has): a run set against the medians is set against the
  // other machines, not partly against itself or its machine's newer run. A
  // figure that only that machine has has no median. Read from the bucket
  // counts and at most four rows of the index per figure, never by scanning
  // the figure's runs.
  virtual std::expected<std::vector<FigureMedian>, std::string> medians(std::string_view test_version,
                                                                        std::string_view except_machine_id) = 0;

  // Operator actions. A hidden run leaves the rankings and is no longer
  // served; a deleted run is gone with its figures and its seed, so the seed
  // cannot carry another upload.
  virtual std::expected<RunChange, std::string> hide_run(std::string_view id) = 0;
  virtual std::expected<RunChange, std::string> delete_run(std::string_view id) = 0;
  // Every run, oldest first.
  virtual std::expected<std::vector<RunListing>, std::string> list_runs() = 0;

  // A trivial query of the runs table, for the health check: it fails when
  // the store cannot answer within its timeout.
  virtual std::expected<void, std::string> check() { return {}; }

  // Budgets shared by every server process on this database: token buckets
  // in one small table (see BudgetCharge), refilled by the wall clock
  // (`now_ms`). A store that one process owns keeps none; its process keeps
  // them.
  virtual bool shares_budgets() const { return false; }
  // Takes a token from every bucket named, or from none of them: nothing
  // when all were taken, else the index of the first bucket that had none
  // left. One statement, however many buckets.
  virtual std::expected<std::optional<size_t>, std::string> take_budgets(std::span<const BudgetCharge> charges,
                                                                         int64_t now_ms);
  virtual std::expected<void, std::string> give_back_budget(std::string_view key, double burst);

  // Lends `body` the store's connection, inside one transaction that holds
  // the write lock (write_with) or reads one snapshot (read_with); a failure
  // of the body rolls the transaction back. The rules written once for both
  // stores (browse_store.h) run through these.
  using SqlBody = std::function<std::expected<void, std::string>(Sql&)>;
  virtual std::expected<void, std::string> read_with(const SqlBody& body);
  virtual std::expected<void, std::string> write_with(const SqlBody& body);
};

// "sqlite:PATH" or "postgresql://..." (also "postgres://..."). Creates the
// schema when it is missing. No statement, lock or wait for a connection
// lasts longer than `timeout`: past it the call fails as busy.
std::expected<std::unique_ptr<Store>, std::string> open_store(
    const std::string& database_url, std::chrono::milliseconds timeout = kDefaultStoreTimeout);

// What a store's error text says of the database, for the answer a client
// gets: the stores begin the text of a stall with kStoreBusy and that of a
// full disk with kStoreFull.
enum class StoreFault { Unavailable, Busy, Full };
inline constexpr std::string_view kStoreBusy = "busy: ";
inline constexpr std::string_view kStoreFull = "full: ";
StoreFault store_fault(std::string_view error);

// The database URL with any password replaced, fit for messages.
std::string describe_database(const std::string& database_url);

// The statements of both stores, written once. Parameters are $1, $2, ...
// in order of first use: PostgreSQL numbers them, and SQLite reads "$1" as a
// named parameter whose index is its order of first appearance.
namespace sql {
extern const char* const kSchema[];
extern const size_t kSchemaCount;
// Renames columns of databases created before the names carried units;
// `old` and `renamed` are the column names.
struct ColumnRename {
  const char* table;
  const char* old;
  const char* renamed;
};
extern const ColumnRename kRenames[];
extern const size_t kRenameCount;
extern const char* const kIndexesAfterRenames[];
extern const size_t kIndexesAfterRenamesCount;
// "ALTER TABLE t RENAME COLUMN old TO renamed".
std::string rename_statement(const ColumnRename& r);

// The bucket of a figure's value and the lowest value in it. The bounds are
// exact binary fractions, computed without a logarithm, so the bucket of a
// stored value and the range searched for it agree on any machine. Values
// that are not above zero share the lowest bucket.
struct RankBucket {
  int64_t bucket;
  double low;
};
RankBucket rank_bucket(double value);

// The values a bucket holds: low <= value < high.
struct BucketBounds {
  double low;
  double high;
};
BucketBounds bucket_bounds(int64_t bucket);

// One figure's count of runs in one bucket, as kFigureBuckets lists them.
struct BucketCount {
  std::string name;
  int64_t bucket;
  uint64_t runs;
};
// The value `offset` places into the bucket (in ascending order) of one
// figure; nothing when the bucket holds fewer values than its count says.
using ValueInBucket = std::function<std::expected<std::optional<double>, std::string>(
    const std::string& name, const BucketBounds& bounds, uint64_t offset)>;
// One figure's value that the medians leave out although the counts and the
// index hold it.
struct LeftOut {
  std::string name;
  double value;
};
// The medians of the figures whose counts are listed (by name, then
// bucket): the middle rank's bucket is found from the counts, and the value
// is read inside that bucket. The mean of the two middle values for an even
// count. Each value of `left_out` is taken away first: its bucket counts
// one less, and its place inside the bucket is stepped over; a figure left
// with no value has no median.
std::expected<std::vector<FigureMedian>, std::string> medians_from_buckets(const std::vector<BucketCount>& counts,
                                                                           const ValueInBucket& value_in_bucket,
                                                                           const std::vector<LeftOut>& left_out = {});

extern const char* const kSeedsSince;   // $1 machine, $2 since: count
extern const char* const kSweepSeeds;   // $1 now
extern const char* const kInsertSeed;   // id, machine, seed, issued, expires, min elapsed
extern const char* const kFindSeed;     // $1 id
extern const char* const kRunUses;      // $1 seed id, $2 nonce: seed used, nonce seen
extern const char* const kInsertRun;    // id, seed, machine, nonce, app, test, received, payload
extern const char* const kInsertFigure;  // run, test version, name, value
extern const char* const kFindRun;      // $1 id
// The ranking: each figure's runs are counted per bucket of values (64 to a
// doubling), so a standing sums the counts of the buckets below and counts
// only the rows of its own bucket, instead of every row of the figure.
extern const char* const kRunFigures;      // $1 run id: test version, name, value, by name
extern const char* const kStanding;        // test version, name, bucket, bucket low, value: below, equal, total
extern const char* const kAddToBucket;     // test version, name, bucket
extern const char* const kTakeFromBucket;  // test version, name, bucket
extern const char* const kAnyBucket;       // whether the bucket counts were ever made
extern const char* const kAllFigures;      // test version, name, value
extern const char* const kSetBucket;       // test version, name, bucket, runs
extern const char* const kMachineRuns;    // machine, except run id, limit: id, received, newest first
extern const char* const kFigureBuckets;  // $1 test version: name, bucket, runs, by name and bucket
extern const char* const kValueInBucket;  // test version, name, low, high, offset: value
extern const char* const kMachineFigures;  // machine, test version: name, value of its ranked run, by name
extern const char* const kRunExists;    // $1 id
extern const char* const kHideRun;      // $1 id
extern const char* const kDropFigures;  // $1 run id
extern const char* const kDropHidden;   // $1 run id
extern const char* const kDeleteRun;    // $1 id: returns the seed id
extern const char* const kDeleteSeed;   // $1 seed id
extern const char* const kListRuns;
extern const char* const kCheck;  // one row at most, from the runs table
}  // namespace sql

}  // namespace hv::server
