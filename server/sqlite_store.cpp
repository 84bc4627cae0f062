#include "server/sqlite_store.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <mutex>
#include <variant>

namespace hv::server {
namespace {

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

using Value = std::variant<int64_t, double, std::string_view>;

// A prepared statement with its parameters bound, stepped row by row.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql, std::initializer_list<Value> params) : db_(db) {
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
  std::string error() const { return sqlite3_errmsg(db_); }
  int64_t integer(int col) const { return sqlite3_column_int64(stmt_.get(), col); }
  std::string text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_.get(), col))) : std::string();
  }

 private:
  sqlite3* db_;
  StatementHandle stmt_;
  int rc_ = SQLITE_OK;
};

class SqliteStore final : public Store {
 public:
  explicit SqliteStore(Database db) : db_(std::move(db)) {}

  std::expected<void, std::string> create_schema() {
    sqlite3_busy_timeout(db_.get(), 10000);
    // FULL syncs the log on every commit: a receipt is only sent for a run
    // that survives a crash of the machine, not just of the server.
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}) {
      if (auto r = exec(pragma); !r) return r;
    }
    auto created = transaction([&]() -> std::expected<bool, std::string> {
      for (size_t i = 0; i < kSchemaStatementCount; ++i) {
        if (auto r = exec(kSchemaStatements[i]); !r) return std::unexpected(r.error());
      }
      return true;
    });
    if (!created) return std::unexpected(created.error());
    return {};
  }

  std::expected<SeedIssue, std::string> issue_seed(const SeedRecord& seed, int64_t since, size_t limit) override {
    std::lock_guard lock(mutex_);
    return transaction([&]() -> std::expected<SeedIssue, std::string> {
      Statement count(db_.get(), "SELECT COUNT(*) FROM seeds WHERE machine_id = ? AND issued_at >= ?",
                      {seed.machine_id, since});
      if (!count.step()) return std::unexpected(count.error());
      if (static_cast<uint64_t>(count.integer(0)) >= limit) return SeedIssue::TooMany;
      Statement insert(db_.get(),
                       "INSERT INTO seeds (id, machine_id, seed, issued_at, expires_at, min_elapsed_seconds) "
                       "VALUES (?, ?, ?, ?, ?, ?)",
                       {seed.id, seed.machine_id, seed.seed, seed.issued_at, seed.expires_at,
                        static_cast<int64_t>(seed.min_elapsed_seconds)});
      insert.step();
      if (insert.failed()) return std::unexpected(insert.error());
      return SeedIssue::Issued;
    });
  }

  std::expected<std::optional<SeedRecord>, std::string> find_seed(std::string_view id) override {
    std::lock_guard lock(mutex_);
    Statement q(db_.get(),
                "SELECT id, machine_id, seed, issued_at, expires_at, min_elapsed_seconds, "
                "EXISTS (SELECT 1 FROM runs WHERE runs.seed_id = seeds.id) FROM seeds WHERE id = ?",
                {id});
    if (!q.step()) {
      if (q.failed()) return std::unexpected(q.error());
      return std::nullopt;
    }
    return SeedRecord{q.text(0),    q.text(1),    q.text(2), q.integer(3), q.integer(4),
                      static_cast<uint64_t>(q.integer(5)), q.integer(6) != 0};
  }

  std::expected<RunStore, std::string> store_run(const RunRecord& run) override {
    std::lock_guard lock(mutex_);
    return transaction([&]() -> std::expected<RunStore, std::string> {
      Statement used(db_.get(), "SELECT EXISTS (SELECT 1 FROM runs WHERE seed_id = ?), "
                                "EXISTS (SELECT 1 FROM runs WHERE nonce = ?)",
                     {run.seed_id, run.nonce});
      if (!used.step()) return std::unexpected(used.error());
      if (used.integer(0)) return RunStore::SeedUsed;
      if (used.integer(1)) return RunStore::NonceSeen;
      Statement insert(db_.get(),
                       "INSERT INTO runs (id, seed_id, machine_id, nonce, app_version, test_version, received_at, "
                       "payload) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                       {run.id, run.seed_id, run.machine_id, run.nonce, run.app_version, run.test_version,
                        run.received_at, run.payload});
      insert.step();
      if (insert.failed()) return std::unexpected(insert.error());
      for (const auto& [name, value] : run.headline) {
        Statement figure(db_.get(), "INSERT INTO run_figures (run_id, test_version, name, value) VALUES (?, ?, ?, ?)",
                         {run.id, run.test_version, name, value});
        figure.step();
        if (figure.failed()) return std::unexpected(figure.error());
      }
      return RunStore::Stored;
    });
  }

  std::expected<std::optional<RunRecord>, std::string> find_run(std::string_view id) override {
    std::lock_guard lock(mutex_);
    Statement q(db_.get(),
                "SELECT id, seed_id, machine_id, nonce, app_version, test_version, received_at, payload "
                "FROM runs WHERE id = ?",
                {id});
    if (!q.step()) {
      if (q.failed()) return std::unexpected(q.error());
      return std::nullopt;
    }
    RunRecord r{q.text(0), q.text(1), q.text(2), q.text(3), q.text(4), q.text(5), q.integer(6), q.text(7), {}};
    return r;
  }

  std::expected<std::vector<Standing>, std::string> standings(std::string_view run_id) override {
    std::lock_guard lock(mutex_);
    Statement q(db_.get(), kStandingsQuery, {run_id});
    std::vector<Standing> out;
    while (q.step()) {
      out.push_back({q.text(0), static_cast<uint64_t>(q.integer(1)), static_cast<uint64_t>(q.integer(2)),
                     static_cast<uint64_t>(q.integer(3))});
    }
    if (q.failed()) return std::unexpected(q.error());
    return out;
  }

  static constexpr const char* kStandingsQuery =
      "SELECT m.name, SUM(CASE WHEN o.value < m.value THEN 1 ELSE 0 END), "
      "SUM(CASE WHEN o.value = m.value THEN 1 ELSE 0 END), COUNT(*) "
      "FROM run_figures m JOIN run_figures o ON o.test_version = m.test_version AND o.name = m.name "
      "WHERE m.run_id = ? GROUP BY m.name ORDER BY m.name";

 private:
  std::expected<void, std::string> exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
    std::string text = message ? message : sqlite3_errmsg(db_.get());
    sqlite3_free(message);
    return std::unexpected(text);
  }

  // Runs `body` between BEGIN IMMEDIATE and COMMIT; a failure rolls back.
  // IMMEDIATE takes the write lock first, so a count and the insert that
  // depends on it see the same database.
  template <typename F>
  auto transaction(F&& body) -> decltype(body()) {
    if (auto r = exec("BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
    auto result = body();
    if (!result) {
      exec("ROLLBACK");
      return result;
    }
    if (auto r = exec("COMMIT"); !r) {
      exec("ROLLBACK");
      return std::unexpected(r.error());
    }
    return result;
  }

  std::mutex mutex_;
  Database db_;
};

}  // namespace

std::expected<std::unique_ptr<Store>, std::string> open_sqlite_store(const std::string& path) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  Database db(raw);
  if (rc != SQLITE_OK) {
    return std::unexpected(fmt::format("cannot open the SQLite database {}: {}", path,
                                       db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc)));
  }
  auto store = std::make_unique<SqliteStore>(std::move(db));
  if (auto r = store->create_schema(); !r) {
    return std::unexpected(fmt::format("cannot prepare the SQLite database {}: {}", path, r.error()));
  }
  return store;
}

}  // namespace hv::server
