#include "server/sqlite_store.h"

#include <fmt/format.h>
#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include <map>
#include <mutex>
#include <span>
#include <tuple>
#include <variant>

#include "server/browse_store.h"

namespace hv::server {
namespace {

// sqlite3_close_v2() accepts null and, if a statement is still open, puts off the closing until
// that statement is finalized.
struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

using Value = SqlParam;

// The statements of the rules written once for both stores, on this
// store's connection; its owner holds the lock and the transaction.
class SqliteSql final : public Sql {
 public:
  explicit SqliteSql(sqlite3* db) : db_(db) {}
  std::expected<SqlRows, std::string> query(const char* statement, std::initializer_list<SqlParam> params) override {
    return rows(statement, std::span<const SqlParam>(params.begin(), params.size()));
  }
  std::expected<SqlRows, std::string> query_list(const char* statement, const std::vector<SqlParam>& params) override {
    return rows(statement, params);
  }

 private:
  std::expected<SqlRows, std::string> rows(const char* statement, std::span<const SqlParam> params);
  sqlite3* db_;
};

// The message of a failed call, marked as a stall or a full disk when it is
// one, so that the client hears which.
std::string fault_text(int rc, std::string_view message) {
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return fmt::format("{}{}", kStoreBusy, message);
    case SQLITE_FULL: return fmt::format("{}{}", kStoreFull, message);
    default: return std::string(message);
  }
}

// A prepared statement with its parameters bound, stepped row by row.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql, std::initializer_list<Value> params)
      : Statement(db, sql, std::span<const Value>(params.begin(), params.size())) {}
  Statement(sqlite3* db, const char* sql, std::span<const Value> params) : db_(db) {
    sqlite3_stmt* s = nullptr;
    rc_ = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    stmt_.reset(s);
    int i = 1;
    for (const Value& v : params) {
      if (rc_ != SQLITE_OK) break;
      if (auto* n = std::get_if<int64_t>(&v)) rc_ = sqlite3_bind_int64(s, i, *n);
      if (auto* d = std::get_if<double>(&v)) rc_ = sqlite3_bind_double(s, i, *d);
      if (auto* t = std::get_if<std::string_view>(&v)) {
        rc_ = sqlite3_bind_text64(s, i, t->data(), t->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      }
      ++i;
    }
  }
  // True with a row, false when done; an error leaves error() set.
  bool step() {
    if (rc_ != SQLITE_OK && rc_ != SQLITE_ROW) return false;
    rc_ = sqlite3_step(stmt_.get());
    if (rc_ == SQLITE_DONE) rc_ = SQLITE_OK;
    return rc_ == SQLITE_ROW;
  }
  bool failed() const { return rc_ != SQLITE_OK && rc_ != SQLITE_ROW; }
  bool constraint_failed() const { return (rc_ & 0xff) == SQLITE_CONSTRAINT; }
  std::string error() const { return fault_text(rc_, sqlite3_errmsg(db_)); }
  int64_t integer(int col) const { return sqlite3_column_int64(stmt_.get(), col); }
  double real(int col) const { return sqlite3_column_double(stmt_.get(), col); }
  int columns() const { return sqlite3_column_count(stmt_.get()); }
  // A value in the form PostgreSQL hands values over: text, or none for NULL.
  SqlCell cell(int col) const {
    switch (sqlite3_column_type(stmt_.get(), col)) {
      case SQLITE_NULL: return {};
      case SQLITE_INTEGER: return {std::to_string(integer(col))};
      case SQLITE_FLOAT: return {fmt::format("{}", real(col))};  // the shortest form that reads back the same
      default: return {text(col)};
    }
  }
  std::string text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_.get(), col))) : std::string();
  }

 private:
  sqlite3* db_;
  StatementHandle stmt_;
  int rc_ = SQLITE_OK;
};

std::expected<SqlRows, std::string> SqliteSql::rows(const char* statement, std::span<const SqlParam> params) {
  Statement q(db_, statement, params);
  SqlRows out;
  while (q.step()) {
    SqlRow row;
    for (int c = 0; c < q.columns(); ++c) row.push_back(q.cell(c));
    out.push_back(std::move(row));
  }
  if (q.failed()) return std::unexpected(q.error());
  return out;
}

class SqliteStore final : public Store {
 public:
  SqliteStore(Database db, std::chrono::milliseconds timeout) : timeout_(timeout), db_(std::move(db)) {}

  std::expected<void, std::string> create_schema() {
    sqlite3_busy_timeout(db_.get(), static_cast<int>(timeout_.count()));
    // FULL syncs the log on every commit: a receipt is only sent for a run
    // that survives a crash of the machine, not just of the server.
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}) {
      if (auto r = exec(pragma); !r) return r;
    }
    auto created = transaction([&]() -> std::expected<bool, std::string> {
      for (size_t i = 0; i < sql::kSchemaCount; ++i) {
        if (auto r = exec(sql::kSchema[i]); !r) return std::unexpected(r.error());
      }
      for (size_t i = 0; i < sql::kRenameCount; ++i) {
        const sql::ColumnRename& rename = sql::kRenames[i];
        Statement has(db_.get(), "SELECT COUNT(*) FROM pragma_table_info($1) WHERE name = $2",
                      {rename.table, rename.old});
        if (!has.step()) return std::unexpected(has.error());
        if (has.integer(0) == 0) continue;
        if (auto r = exec(sql::rename_statement(rename).c_str()); !r) return std::unexpected(r.error());
      }
      for (size_t i = 0; i < sql::kIndexesAfterRenamesCount; ++i) {
        if (auto r = exec(sql::kIndexesAfterRenames[i]); !r) return std::unexpected(r.error());
      }
      if (auto counted = count_buckets(); !counted) return counted;
      SqliteSql sql(db_.get());
      if (auto migrated = browse::migrate(sql); !migrated) return std::unexpected(migrated.error());
      return true;
    });
    if (!created) return std::unexpected(created.error());
    return {};
  }

  std::expected<SeedIssue, std::string> issue_seed(const SeedRecord& seed, int64_t since, size_t limit) override {
    std::unique_lock lock(mutex_, timeout_);
    if (!lock) return std::unexpected(held_text());
    return transaction([&]() -> std::expected<SeedIssue, std::string> {
      Statement count(db_.get(), sql::kSeedsSince, {seed.machine_id, since});
      if (!count.step()) return std::unexpected(count.error());
      if (static_cast<uint64_t>(count.integer(0)) >= limit) return SeedIssue::TooMany;
      if (auto r = change(sql::kSweepSeeds, {seed.issued_at_seconds}); !r) return std::unexpected(r.error());
      if (auto r = change(sql::kInsertSeed, {seed.id, seed.machine_id, seed.seed, seed.issued_at_seconds,
                                             seed.expires_at_seconds, static_cast<int64_t>(seed.min_elapsed_seconds)});
          !r) {
        return std::unexpected(r.error());
      }
      return SeedIssue::Issued;
    });
  }

  std::expected<std::optional<SeedRecord>, std::string> find_seed(std::string_view id) override {
    std::unique_lock lock(mutex_, timeout_);
    if (!lock) return std::unexpected(held_text());
    Statement q(db_.get(), sql::kFindSeed, {id});
    if (!q.step()) {
      if (q.failed()) return std::unexpected(q.error());
      return std::nullopt;
    }
    return SeedRecord{q.text(0),    q.text(1),    q.text(2), q.integer(3), q.integer(4),
                      static_cast<uint64_t>(q.integer(5)), q.integer(6) != 0};
  }

  std::expected<RunStore, std::string> store_run(const RunRecord& run) override {
    std::unique_lock lock(mutex_, timeout_);
    if (!lock) return std::unexpected(held_text());
    return transaction([&]() -> std::expected<RunStore, std::string> {
      Statement used(db_.get(), sql::kRunUses, {run.seed_id, run.nonce});
      if (!used.step()) return std::unexpected(used.error());
      if (used.integer(0)) return RunStore::SeedUsed;
      if (used.integer(1)) return RunStore::NonceSeen;
      if (auto r = change(sql::kInsertRun, {run.id, run.seed_id, run.machine_id, run.nonce, run.app_version,
                                            run.test_version, run.received_at, run.payload});
          !r) {
        return std::unexpected(r.error());
      }
      SqliteSql sql(db_.get());
      if (auto r = browse::index_new_run(sql, run); !r) return std::unexpected(r.error());
      return RunStore::Stored;
    });
  }

  std::expected<std::optional<RunRecord>, std::string> find_run(std::string_view id) override {
    std::unique_lock lock(mutex_, timeout_);
    if (!lock) return std::unexpected(held_text());
    Statement q(db_.get(), sql::kFindRun, {id});
    if (!q.step()) {
      if (q.failed()) return std::unexpected(q.error());
      return std::nullopt;
    }
    RunRecord r{q.text(0), q.text(1), q.text(2), q.text(3), q.text(4), q.text(5), q.integer(6), q.text(7), {},
                q.integer(8) != 0};
    return r;
  }

  std::expected<std::vector<Standing>, std::string> standings(std::string_view run_id) override {
    std::unique_lock lock(mutex_, timeout_);
    if (!lock) return std::unexpected(held_text());
    std::vector<Standing> out;
    auto read = snapshot([&](Sql& sql) -> std::expected<void, std::string> {
      auto s = browse::standings(sql, run_id);
      if (!s) return std::unexpected(s.error());
      out = std::move(*s);
      return {};
    });
    if (!read) return std::unexpected(read.error());
    return out;
  }

  std::expected<std::vector<MachineRun>, std::string> machine_runs(std::string_view machine_id,
                                                                   std::string_view except_run_id,
                                                                   size_t limit) override {
    std::unique_lock lock(mutex_, timeout_);
    if (!lock) return std::unexpected(held_text());
    Statement q(db_.get(), sql::kMachineRuns, {machine_id, except_run_id, static_cast<int64_t>(limit)});
    std::vector<MachineRun> out;
    while (q.step()) out.push_back({q.text(0), q.integer(1)});
    if (q.failed()) return std::unexpected(q.error());
    return out;
  }

  std::expected<std::vector<FigureMedian>, std::string> medians(std::string_view test_version,
                                                                std::string_view except_machine_id) override {
    std::unique_lock lock(mutex_, timeout_);
    if (!lock) return std::unexpected(held_text());
    // One snapshot, so that another process changing the counts between
    // the reads cannot make them disagree with the rows.
    if (auto r = exec("BEGIN"); !r) return std::unexpected(r.error());
    auto result = [&]() -> std::expected<std::vector<FigureMedian>, std::string> {
      Statement q(db_.get(), sql::kFigureBuckets, {test_version});
      std::vector<sql::BucketCount> counts;
      while (q.step()) counts.push_back({q.text(0), q.integer(1), static_cast<uint64_t>(q.integer(2))});
      if (q.failed()) return std::unexpected(q.error());
      Statement mine(db_.get(), sql::kMachineFigures, {except_machine_id, test_version});
      std::vector<sql::LeftOut> left_out;
      while (mine.step()) left_out.push_back({mine.text(0), mine.real(1)});
      if (mine.failed()) return std::unexpected(mine.error());
      return sql::medians_from_buckets(
          counts,
          [&](const std::string& name, const sql::BucketBounds& b,
              uint64_t offset) -> std::expected<std::optional<double>, std::string> {
            Statement v(db_.get(), sql::kValueInBucket,
                        {test_version, name, b.low, b.high, static_cast<int64_t>(offset)});
            if (v.step()) return v.real(0);
            if (v.failed()) return std::unexpected(v.error());
            return std::nullopt;
          },
          left_out);
    }();
    exec("COMMIT");
    return result;
  }

  std::expected<RunChange, std::string> hide_run(std::string_view id) override {
    std::unique_lock lock(mutex_, timeout_);
    if (!lock) return std::unexpected(held_text());
    return transaction([&]() -> std::expected<RunChange, std::string> {
      SqliteSql sql(db_.get());
      return browse::hide(sql, id);
    });
  }

  std::expected<RunChange, std::string> delete_run(std::string_view id) override {
    std::unique_lock lock(mutex_, timeout_);
    if (!lock) return std::unexpected(held_text());
    return transaction([&]() -> std::expected<RunChange, std::string> {
      SqliteSql sql(db_.get());
      return browse::remove(sql, id);
    });
  }

  std::expected<void, std::string> check() override {
    std::unique_lock lock(mutex_, timeout_);
    if (!lock) return std::unexpected(held_text());
    Statement q(db_.get(), sql::kCheck, {});
    if (!q.step()) return std::unexpected(q.failed() ? q.error() : std::string("no answer"));
    return {};
  }

  std::expected<std::vector<RunListing>, std::string> list_runs() override {
    std::unique_lock lock(mutex_, timeout_);
    if (!lock) return std::unexpected(held_text());
    Statement q(db_.get(), sql::kListRuns, {});
    std::vector<RunListing> out;
    while (q.step()) {
      out.push_back(
          {q.text(0), q.text(1), q.text(2), q.integer(3), q.integer(4) != 0, q.integer(5) != 0, q.text(6), q.text(7)});
    }
    if (q.failed()) return std::unexpected(q.error());
    return out;
  }

  std::expected<void, std::string> read_with(const SqlBody& body) override {
    std::unique_lock lock(mutex_, timeout_);
    if (!lock) return std::unexpected(held_text());
    return snapshot(body);
  }

  std::expected<void, std::string> write_with(const SqlBody& body) override {
    std::unique_lock lock(mutex_, timeout_);
    if (!lock) return std::unexpected(held_text());
    return transaction([&]() -> std::expected<void, std::string> {
      SqliteSql sql(db_.get());
      return body(sql);
    });
  }

 private:
  // One read transaction, so that another process changing the tables
  // between two statements cannot make them disagree.
  std::expected<void, std::string> snapshot(const SqlBody& body) {
    if (auto r = exec("BEGIN"); !r) return std::unexpected(r.error());
    SqliteSql sql(db_.get());
    auto result = body(sql);
    exec("COMMIT");
    return result;
  }

  // A database made before the bucket counts has them made from its figures.
  std::expected<bool, std::string> count_buckets() {
    Statement any(db_.get(), sql::kAnyBucket, {});
    if (!any.step()) return std::unexpected(any.error());
    // Existing counts are kept as they are; only an empty bucket table is filled, so a restart
    // does not count the figures twice.
    if (any.integer(0) != 0) return true;
    // Keyed by test version, figure name and bucket: three runs with one version and name in the
    // same bucket become one entry of 3. With no figures the map stays empty and nothing is
    // written.
    std::map<std::tuple<std::string, std::string, int64_t>, int64_t> counts;
    Statement all(db_.get(), sql::kAllFigures, {});
    while (all.step()) ++counts[{all.text(0), all.text(1), sql::rank_bucket(all.real(2)).bucket}];
    if (all.failed()) return std::unexpected(all.error());
    for (const auto& [key, runs] : counts) {
      const auto& [test_version, name, bucket] = key;
      if (auto r = change(sql::kSetBucket, {test_version, name, bucket, runs}); !r) return std::unexpected(r.error());
    }
    return true;
  }

  std::expected<void, std::string> exec(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    std::string text = fault_text(rc, message ? message : sqlite3_errmsg(db_.get()));
    sqlite3_free(message);
    return std::unexpected(text);
  }

  // A statement that returns no rows.
  std::expected<void, std::string> change(const char* statement, std::initializer_list<Value> params) {
    Statement s(db_.get(), statement, params);
    // The result is ignored because false is the normal end here; failed() separates it from an
    // error.
    s.step();
    if (s.failed()) return std::unexpected(s.error());
    return {};
  }

  // A database file that was deleted, or replaced by another, under the
  // server still takes writes into the open file, which nobody will read
  // again: a commit there keeps nothing, so it is refused.
  std::expected<void, std::string> still_in_place() {
    int moved = 0;
    if (sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) {
      return std::unexpected(std::string("cannot tell whether the database file is still in place"));
    }
    if (moved) return std::unexpected(std::string("the database file was moved or deleted while the server ran"));
    return {};
  }

  // Runs `body` between BEGIN IMMEDIATE and COMMIT; a failure rolls back.
  // IMMEDIATE takes the write lock first, so a count and the insert that
  // depends on it see the same database.
  template <typename F>
  auto transaction(F&& body) -> decltype(body()) {
    // Also fails when a transaction is already open, so `body` must not start another one.
    if (auto r = exec("BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
    // Statements local to `body` are finalized when it returns, before COMMIT or ROLLBACK.
    // Outcomes such as TooMany or NoSuchRun count as success and are committed; only an unexpected
    // value rolls back.
    auto result = body();
    if (result) {
      if (auto in_place = still_in_place(); !in_place) result = std::unexpected(in_place.error());
    }
    if (!result) {
      // Its own result is dropped so that the caller gets the first error, whose text is already
      // copied.
      exec("ROLLBACK");
      return result;
    }
    if (auto r = exec("COMMIT"); !r) {
      // A failed COMMIT can leave the transaction open, and the next BEGIN on this connection
      // would then fail.
      exec("ROLLBACK");
      return std::unexpected(r.error());
    }
    return result;
  }

  // One connection serves every thread in turn; a thread that cannot have
  // it within the timeout, because a stalled query holds it, fails as busy
  // rather than queueing behind it.
  std::string held_text() const {
    return fmt::format("{}another request has held the database for {} ms", kStoreBusy, timeout_.count());
  }

  std::chrono::milliseconds timeout_;
  std::timed_mutex mutex_;
  Database db_;
};

}  // namespace

std::optional<std::string> database_access_problem(const std::string& path, const DatabaseAccess& a) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  const std::string shown_folder = folder.empty() ? "." : folder;
  if (!a.folder_exists) {
    return fmt::format("cannot open the database {}: the folder {} does not exist; create it and give user {}, "
                       "as whom the server runs, write access to it",
                       path, shown_folder, a.user);
  }
  if (a.file_exists && !a.file_writable) {
    return fmt::format("cannot open the database {}: permission denied (the server runs as user {}); give that "
                       "user read and write access to the file",
                       path, a.user);
  }
  if (!a.folder_writable) {
    return fmt::format("cannot open the database {}: permission denied (the server runs as user {}); give that "
                       "user write access to {}, where the database keeps its log beside the file",
                       path, a.user, shown_folder);
  }
  return std::nullopt;
}

namespace {

DatabaseAccess access_of(const std::string& path) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  DatabaseAccess a;
  a.folder_exists = std::filesystem::is_directory(folder, ec);
  a.file_exists = std::filesystem::exists(path, ec);
  a.folder_writable = ::access(folder.c_str(), W_OK | X_OK) == 0;
  a.file_writable = !a.file_exists || ::access(path.c_str(), R_OK | W_OK) == 0;
  const passwd* pw = ::getpwuid(::geteuid());
  a.user = pw ? pw->pw_name : std::to_string(::geteuid());
  return a;
}

}  // namespace

std::expected<std::unique_ptr<Store>, std::string> open_sqlite_store(const std::string& path,
                                                                     std::chrono::milliseconds timeout) {
  if (auto problem = database_access_problem(path, access_of(path))) return std::unexpected(*problem);
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  Database db(raw);
  if (rc != SQLITE_OK) {
    return std::unexpected(fmt::format("cannot open the SQLite database {}: {}", path,
                                       db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc)));
  }
  auto store = std::make_unique<SqliteStore>(std::move(db), timeout);
  if (auto r = store->create_schema(); !r) {
    return std::unexpected(fmt::format("cannot prepare the SQLite database {}: {}", path, r.error()));
  }
  return store;
}

}  // namespace hv::server
