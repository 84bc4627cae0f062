#include "server/postgres_store.h"

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <tuple>
#include <pqxx/pqxx>
#include <span>
#include <vector>

#include "core/diagnostics.h"
#include "server/browse_store.h"

namespace hv::server {
namespace {

// The statements of the rules written once for both stores, inside the
// caller's transaction. Parameters travel as text and take the type the
// statement gives them.
class PostgresSql final : public Sql {
 public:
  explicit PostgresSql(pqxx::transaction_base& t) : t_(t) {}
  std::expected<SqlRows, std::string> query(const char* statement, std::initializer_list<SqlParam> params) override {
    return rows(statement, std::vector<SqlParam>(params));
  }
  std::expected<SqlRows, std::string> query_list(const char* statement, const std::vector<SqlParam>& params) override {
    return rows(statement, params);
  }

 private:
  // Errors are thrown on to the store's connection wrapper, which turns
  // them into text and drops a broken connection.
  std::expected<SqlRows, std::string> rows(const char* statement, const std::vector<SqlParam>& params) {
    std::vector<std::string> texts;
    for (const SqlParam& p : params) {
      if (auto* n = std::get_if<int64_t>(&p)) texts.push_back(std::to_string(*n));
      if (auto* d = std::get_if<double>(&p)) texts.push_back(fmt::format("{}", *d));
      if (auto* t = std::get_if<std::string_view>(&p)) texts.emplace_back(*t);
    }
    const pqxx::result r = t_.exec_params(statement, pqxx::prepare::make_dynamic_params(texts));
    SqlRows out;
    out.reserve(r.size());
    for (const pqxx::row& row : r) {
      SqlRow cells;
      for (const pqxx::field& f : row) cells.push_back(f.is_null() ? SqlCell{} : SqlCell{std::string(f.c_str(), f.size())});
      out.push_back(std::move(cells));
    }
    return out;
  }
  pqxx::transaction_base& t_;
};


// The budgets every server process on the database shares: one token
// bucket per row, kept only while it is not full again (`full_at_ms`), so
// that the table holds the clients of the last few minutes. Unlogged: a
// budget is not worth a disk flush per request, and a crash that forgets
// them only lets clients in sooner, as a restart of a SQLite server does. A
// migration step of this store alone: SQLite has one process, which keeps
// its budgets in memory.
//
// take_request_budgets charges several buckets in one statement, so that a
// request pays one round trip for all its budgets. It takes a token from
// each bucket in turn, in the statement that locks and refills its row (or
// makes it, full less the token), as a lone take would; when one has none,
// the rest are only looked at and the tokens already taken are handed back.
// It returns 0 when every bucket gave a token, else the place (from 1) of
// the first bucket that had none. Rows are locked in one fixed order, so
// that two charges of the same buckets never wait for each other in a
// circle: descending bytes, which puts a budget shared by every client
// ("seeds ", its name alone) after its name's rows per address
// ("seeds/address ..."), so that the row every request waits for is locked
// last and held the shortest.
const char* const kBudgetSchema[] = {
    "CREATE UNLOGGED TABLE IF NOT EXISTS request_budgets ("
    " key TEXT PRIMARY KEY,"
    " tokens DOUBLE PRECISION NOT NULL,"
    " at_ms BIGINT NOT NULL,"
    " full_at_ms BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS request_budgets_by_full ON request_budgets (full_at_ms)",
    // The tokens of a bucket, refilled from `at_ms` to `now_ms`.
    "CREATE OR REPLACE FUNCTION refilled_budget(tokens DOUBLE PRECISION, at_ms BIGINT, burst DOUBLE PRECISION,"
    " period DOUBLE PRECISION, now_ms BIGINT) RETURNS DOUBLE PRECISION LANGUAGE sql IMMUTABLE AS"
    " 'SELECT LEAST(burst, tokens + GREATEST(0, now_ms - at_ms) * burst / (period * 1000))'",
    "CREATE OR REPLACE FUNCTION take_request_budgets(keys TEXT[], bursts DOUBLE PRECISION[],"
    " periods DOUBLE PRECISION[], now_ms BIGINT) RETURNS INTEGER LANGUAGE plpgsql AS $$\n"
    "DECLARE\n"
    "  taken BOOLEAN[] := array_fill(false, ARRAY[cardinality(keys)]);\n"
    "  spent INTEGER := 0;\n"
    "  i INTEGER;\n"
    "  held RECORD;\n"
    "BEGIN\n"
    "  FOR i IN SELECT s FROM generate_subscripts(keys, 1) AS s ORDER BY keys[s] COLLATE \"C\" DESC LOOP\n"
    "    IF spent = 0 AND bursts[i] >= 1 THEN\n"
    "      INSERT INTO request_budgets AS b (key, tokens, at_ms, full_at_ms)\n"
    "        VALUES (keys[i], bursts[i] - 1, now_ms, now_ms + CAST(periods[i] * 1000 / bursts[i] AS BIGINT))\n"
    "        ON CONFLICT (key) DO UPDATE SET\n"
    "          tokens = refilled_budget(b.tokens, b.at_ms, bursts[i], periods[i], now_ms) - 1,\n"
    "          at_ms = GREATEST(b.at_ms, now_ms),\n"
    "          full_at_ms = now_ms + CAST((bursts[i] + 1 - refilled_budget(b.tokens, b.at_ms, bursts[i], periods[i],\n"
    "                                     now_ms)) * periods[i] * 1000 / bursts[i] AS BIGINT)\n"
    "        WHERE refilled_budget(b.tokens, b.at_ms, bursts[i], periods[i], now_ms) >= 1;\n"
    "      IF FOUND THEN\n"
    "        taken[i] := true;\n"
    "        CONTINUE;\n"
    "      END IF;\n"
    "      spent := i;\n"
    "    ELSE\n"
    "      SELECT b.tokens, b.at_ms INTO held FROM request_budgets b WHERE b.key = keys[i] FOR UPDATE;\n"
    "      IF bursts[i] < 1\n"
    "         OR (FOUND AND refilled_budget(held.tokens, held.at_ms, bursts[i], periods[i], now_ms) < 1) THEN\n"
    "        spent := CASE WHEN spent = 0 THEN i ELSE LEAST(spent, i) END;\n"
    "      END IF;\n"
    "    END IF;\n"
    "  END LOOP;\n"
    "  IF spent > 0 THEN\n"
    "    FOR i IN 1 .. cardinality(keys) LOOP\n"
    "      IF taken[i] THEN\n"
    "        UPDATE request_budgets SET tokens = tokens + 1,\n"
    "          full_at_ms = full_at_ms - CAST(periods[i] * 1000 / bursts[i] AS BIGINT) WHERE key = keys[i];\n"
    "      END IF;\n"
    "    END LOOP;\n"
    "  END IF;\n"
    "  RETURN spent;\n"
    "END\n"
    "$$",
};

// The call of take_request_budgets for `charges` buckets, whose parameters
// are each bucket's key, burst and period in turn, then now in ms.
std::string take_budgets_call(size_t charges) {
  std::string keys, bursts, periods;
  for (size_t i = 0; i < charges; ++i) {
    const char* comma = i == 0 ? "" : ", ";
    keys += fmt::format("{}CAST(${} AS TEXT)", comma, 3 * i + 1);
    bursts += fmt::format("{}CAST(${} AS DOUBLE PRECISION)", comma, 3 * i + 2);
    periods += fmt::format("{}CAST(${} AS DOUBLE PRECISION)", comma, 3 * i + 3);
  }
  return fmt::format("SELECT take_request_budgets(ARRAY[{}], ARRAY[{}], ARRAY[{}], CAST(${} AS BIGINT))", keys,
                     bursts, periods, 3 * charges + 1);
}

const char* const kGiveBackBudget = "UPDATE request_budgets SET tokens = LEAST($2, tokens + 1) WHERE key = $1";
// $1 now in ms. A statement of its own, so that no charge waits while it
// runs; and it never waits for a row a charge holds (which leaves that row
// to the next sweep), or the two could each wait for a row of the other.
const char* const kSweepBudgets =
    "DELETE FROM request_budgets WHERE key IN"
    " (SELECT key FROM request_budgets WHERE full_at_ms < $1 FOR UPDATE SKIP LOCKED)";

// How often one process sweeps the rows of buckets that are full again. A
// full bucket's row changes nothing while it stays, so the sweep only keeps
// the table small, and once a minute does that as well as once a request:
// the table then holds the clients of the last window and at most a
// minute's more, while every other request is spared the DELETE and its
// round trip.
constexpr int64_t kBudgetSweepMs = 60'000;

class PostgresStore final : public Store {
 public:
  PostgresStore(std::string url, size_t connections, std::chrono::milliseconds timeout)
      : url_(std::move(url)), timeout_(timeout), idle_(connections) {}

  std::expected<void, std::string> create_schema() {
    return run([&](pqxx::connection& c) -> std::expected<void, std::string> {
      pqxx::work w(c);
      // Two servers starting at once must not both create the tables.
      w.exec("SELECT pg_advisory_xact_lock(7243019)");
      for (size_t i = 0; i < sql::kSchemaCount; ++i) w.exec(sql::kSchema[i]);
      for (size_t i = 0; i < sql::kRenameCount; ++i) {
        const sql::ColumnRename& rename = sql::kRenames[i];
        const pqxx::result has = w.exec_params(
            "SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = current_schema() "
            "AND table_name = $1 AND column_name = $2",
            std::string(rename.table), std::string(rename.old));
        if (has[0][0].as<int64_t>() > 0) w.exec(sql::rename_statement(rename));
      }
      for (size_t i = 0; i < sql::kIndexesAfterRenamesCount; ++i) w.exec(sql::kIndexesAfterRenames[i]);
      for (const char* statement : kBudgetSchema) w.exec(statement);
      const bool counted = w.exec(sql::kAnyBucket)[0][0].as<bool>();
      // A database made before the bucket counts has them made from its figures.
      if (!counted) {
        std::map<std::tuple<std::string, std::string, int64_t>, int64_t> counts;
        for (const pqxx::row& row : w.exec(sql::kAllFigures)) {
          ++counts[{row[0].as<std::string>(), row[1].as<std::string>(), sql::rank_bucket(row[2].as<double>()).bucket}];
        }
        for (const auto& [key, runs] : counts) {
          w.exec_params(sql::kSetBucket, std::get<0>(key), std::get<1>(key), std::get<2>(key), runs);
        }
      }
      PostgresSql sql(w);
      if (auto migrated = browse::migrate(sql); !migrated) return migrated;
      w.commit();
      return {};
    });
  }

  // Returning TooMany leaves the transaction uncommitted, which rolls it back and releases the
  // lock. With a limit of 10, a machine with 9 seeds since `since` gets its tenth, and one with 10
  // is refused.
  std::expected<SeedIssue, std::string> issue_seed(const SeedRecord& seed, int64_t since, size_t limit) override {
    return run([&](pqxx::connection& c) -> std::expected<SeedIssue, std::string> {
      pqxx::work w(c);
      // Concurrent requests of one machine take turns, so the count holds
      // until the insert is committed.
      w.exec_params("SELECT pg_advisory_xact_lock(hashtext($1))", seed.machine_id);
      // Must come after the lock: under the default read committed isolation this statement sees
      // what the previous holder committed. Two machine ids with the same hash merely wait for
      // each other.
      const pqxx::result n = w.exec_params(sql::kSeedsSince, seed.machine_id, since);
      if (n[0][0].as<uint64_t>() >= limit) return SeedIssue::TooMany;
      w.exec_params(sql::kSweepSeeds, seed.issued_at_seconds);
      w.exec_params(sql::kInsertSeed, seed.id, seed.machine_id, seed.seed, seed.issued_at_seconds,
                    seed.expires_at_seconds, static_cast<int64_t>(seed.min_elapsed_seconds));
      w.commit();
      return SeedIssue::Issued;
    });
  }

  std::expected<std::optional<SeedRecord>, std::string> find_seed(std::string_view id) override {
    return run([&](pqxx::connection& c) -> std::expected<std::optional<SeedRecord>, std::string> {
      pqxx::read_transaction t(c);
      const pqxx::result r = t.exec_params(sql::kFindSeed, std::string(id));
      if (r.empty()) return std::nullopt;
      // Columns are read by position, so the order in kFindSeed and the member order of SeedRecord
      // must change together.
      const pqxx::row row = r[0];
      return SeedRecord{row[0].as<std::string>(), row[1].as<std::string>(), row[2].as<std::string>(),
                        row[3].as<int64_t>(),     row[4].as<int64_t>(),     row[5].as<uint64_t>(),
                        row[6].as<bool>()};
    });
  }

  std::expected<RunStore, std::string> store_run(const RunRecord& run) override {
    return this->run([&](pqxx::connection& c) -> std::expected<RunStore, std::string> {
      try {
        pqxx::work w(c);
        // The rankings take one writer at a time (see write_with).
        w.exec("SELECT pg_advisory_xact_lock(7243020)");
        if (auto used = uses(w, run)) return *used;
        w.exec_params(sql::kInsertRun, run.id, run.seed_id, run.machine_id, run.nonce, run.app_version,
                      run.test_version, run.received_at, run.payload);
        PostgresSql sql(w);
        if (auto r = browse::index_new_run(sql, run); !r) return std::unexpected(r.error());
        w.commit();
        return RunStore::Stored;
      } catch (const pqxx::unique_violation&) {
        // Another upload of the same seed or nonce committed in between; the
        // work above is rolled back, and a fresh look says which it was.
        pqxx::read_transaction t(c);
        if (auto used = uses(t, run)) return *used;
        // The conflict was on something else (a run id drawn twice): a
        // fault of this server, not of the upload.
        throw;
      }
    });
  }

  std::expected<std::optional<RunRecord>, std::string> find_run(std::string_view id) override {
    return run([&](pqxx::connection& c) -> std::expected<std::optional<RunRecord>, std::string> {
      pqxx::read_transaction t(c);
      const pqxx::result r = t.exec_params(sql::kFindRun, std::string(id));
      if (r.empty()) return std::nullopt;
      const pqxx::row row = r[0];
      // The empty braces stand for a member this query does not fill; the remaining members follow
      // the column order.
      return RunRecord{row[0].as<std::string>(), row[1].as<std::string>(), row[2].as<std::string>(),
                       row[3].as<std::string>(), row[4].as<std::string>(), row[5].as<std::string>(),
                       row[6].as<int64_t>(),     row[7].as<std::string>(), {},
                       row[8].as<bool>()};
    });
  }

  std::expected<std::vector<Standing>, std::string> standings(std::string_view run_id) override {
    return run([&](pqxx::connection& c) -> std::expected<std::vector<Standing>, std::string> {
      pqxx::transaction<pqxx::isolation_level::repeatable_read, pqxx::readwrite_policy::read_only> t(c);
      PostgresSql sql(t);
      return browse::standings(sql, run_id);
    });
  }

  std::expected<std::vector<MachineRun>, std::string> machine_runs(std::string_view machine_id,
                                                                   std::string_view except_run_id,
                                                                   size_t limit) override {
    return run([&](pqxx::connection& c) -> std::expected<std::vector<MachineRun>, std::string> {
      pqxx::read_transaction t(c);
      std::vector<MachineRun> out;
      for (const pqxx::row& row : t.exec_params(sql::kMachineRuns, std::string(machine_id), std::string(except_run_id),
                                                static_cast<int64_t>(limit))) {
        out.push_back({row[0].as<std::string>(), row[1].as<int64_t>()});
      }
      return out;
    });
  }

  std::expected<std::vector<FigureMedian>, std::string> medians(std::string_view test_version,
                                                                std::string_view except_machine_id) override {
    return run([&](pqxx::connection& c) -> std::expected<std::vector<FigureMedian>, std::string> {
      // One snapshot for the counts and the rows, which a concurrent upload
      // could otherwise set apart.
      pqxx::transaction<pqxx::isolation_level::repeatable_read, pqxx::readwrite_policy::read_only> t(c);
      const std::string version(test_version);
      std::vector<sql::BucketCount> counts;
      for (const pqxx::row& row : t.exec_params(sql::kFigureBuckets, version)) {
        counts.push_back({row[0].as<std::string>(), row[1].as<int64_t>(), row[2].as<uint64_t>()});
      }
      std::vector<sql::LeftOut> left_out;
      for (const pqxx::row& row : t.exec_params(sql::kMachineFigures, std::string(except_machine_id), version)) {
        left_out.push_back({row[0].as<std::string>(), row[1].as<double>()});
      }
      return sql::medians_from_buckets(
          counts,
          [&](const std::string& name, const sql::BucketBounds& b,
              uint64_t offset) -> std::expected<std::optional<double>, std::string> {
            const pqxx::result r =
                t.exec_params(sql::kValueInBucket, version, name, b.low, b.high, static_cast<int64_t>(offset));
            if (r.empty()) return std::nullopt;
            return r[0][0].as<double>();
          },
          left_out);
    });
  }

  std::expected<RunChange, std::string> hide_run(std::string_view id) override {
    return changed([&](Sql& sql) { return browse::hide(sql, id); });
  }

  std::expected<RunChange, std::string> delete_run(std::string_view id) override {
    return changed([&](Sql& sql) { return browse::remove(sql, id); });
  }

  bool shares_budgets() const override { return true; }

  std::expected<std::optional<size_t>, std::string> take_budgets(std::span<const BudgetCharge> charges,
                                                                 int64_t now_ms) override {
    if (charges.empty()) return std::nullopt;
    int64_t last = last_sweep_ms_.load();
    // One thread of the process sweeps, whichever comes first past the time.
    const bool sweep = now_ms - last >= kBudgetSweepMs && last_sweep_ms_.compare_exchange_strong(last, now_ms);
    std::vector<SqlParam> params;
    for (const BudgetCharge& c : charges) {
      params.insert(params.end(), {SqlParam{std::string_view(c.key)}, SqlParam{c.burst}, SqlParam{c.period_seconds}});
    }
    params.emplace_back(now_ms);
    const std::string call = take_budgets_call(charges.size());
    return run([&](pqxx::connection& c) -> std::expected<std::optional<size_t>, std::string> {
      // One statement is atomic on its own: no BEGIN and COMMIT around it,
      // which would triple the round trips every request pays.
      pqxx::nontransaction n(c);
      PostgresSql sql(n);
      auto rows = sql.query_list(call.c_str(), params);
      if (!rows) return std::unexpected(rows.error());
      const int64_t spent = rows->at(0).at(0).integer();
      if (sweep) {
        // The charge stands whatever becomes of the sweep, which the next
        // one does again.
        try {
          n.exec_params(kSweepBudgets, now_ms);
        } catch (const pqxx::sql_error& e) {
          diagnostic(fmt::format("[results] sweeping the budgets: {}", first_line(e.what())));
        }
      }
      if (spent == 0) return std::nullopt;
      return static_cast<size_t>(spent - 1);
    });
  }

  std::expected<void, std::string> give_back_budget(std::string_view key, double burst) override {
    return run([&](pqxx::connection& c) -> std::expected<void, std::string> {
      pqxx::nontransaction n(c);
      n.exec_params(kGiveBackBudget, std::string(key), burst);
      return {};
    });
  }

  std::expected<void, std::string> check() override {
    return run([&](pqxx::connection& c) -> std::expected<void, std::string> {
      pqxx::read_transaction t(c);
      t.exec(sql::kCheck);
      return {};
    });
  }

  std::expected<std::vector<RunListing>, std::string> list_runs() override {
    return run([&](pqxx::connection& c) -> std::expected<std::vector<RunListing>, std::string> {
      pqxx::read_transaction t(c);
      std::vector<RunListing> out;
      for (const pqxx::row& row : t.exec(sql::kListRuns)) {
        out.push_back({row[0].as<std::string>(), row[1].as<std::string>(), row[2].as<std::string>(),
                       row[3].as<int64_t>(), row[4].as<bool>(), row[5].as<bool>(), row[6].as<std::string>(),
                       row[7].as<std::string>()});
      }
      return out;
    });
  }

  std::expected<void, std::string> read_with(const SqlBody& body) override {
    return run([&](pqxx::connection& c) -> std::expected<void, std::string> {
      pqxx::transaction<pqxx::isolation_level::repeatable_read, pqxx::readwrite_policy::read_only> t(c);
      PostgresSql sql(t);
      return body(sql);
    });
  }

  std::expected<void, std::string> write_with(const SqlBody& body) override {
    return run([&](pqxx::connection& c) -> std::expected<void, std::string> {
      pqxx::work w(c);
      // One writer of the rankings at a time: two uploads of one machine
      // must not both take its old run out of them.
      w.exec("SELECT pg_advisory_xact_lock(7243020)");
      PostgresSql sql(w);
      auto r = body(sql);
      if (r) w.commit();
      return r;
    });
  }

 private:
  // An operator's change in one transaction, as write_with makes it.
  template <typename F>
  std::expected<RunChange, std::string> changed(F&& body) {
    RunChange outcome = RunChange::NoSuchRun;
    auto r = write_with([&](Sql& sql) -> std::expected<void, std::string> {
      auto c = body(sql);
      if (!c) return std::unexpected(c.error());
      outcome = *c;
      return {};
    });
    if (!r) return std::unexpected(r.error());
    return outcome;
  }

  // Whether the run's seed already carries a run, or its nonce was seen.
  static std::optional<RunStore> uses(pqxx::transaction_base& t, const RunRecord& run) {
    // One row with two booleans. The seed is tested first, so an upload that repeats both its seed
    // and its nonce is reported as SeedUsed.
    const pqxx::result used = t.exec_params(sql::kRunUses, run.seed_id, run.nonce);
    if (used[0][0].as<bool>()) return RunStore::SeedUsed;
    if (used[0][1].as<bool>()) return RunStore::NonceSeen;
    return std::nullopt;
  }

  // Lends `body` an open connection; a connection that broke is dropped and
  // opened afresh next time. Database errors become text.
  template <typename F>
  auto run(F&& body) -> decltype(body(std::declval<pqxx::connection&>())) {
    std::unique_ptr<pqxx::connection> c;
    {
      std::unique_lock lock(mutex_);
      // Every connection busy for the whole timeout means the database is
      // stalled; waiting longer would only hold this thread with it.
      if (!available_.wait_for(lock, timeout_, [&] { return !idle_.empty(); })) {
        return std::unexpected(fmt::format("{}every PostgreSQL connection was held for {} ms", kStoreBusy,
                                           timeout_.count()));
      }
      c = std::move(idle_.back());
      idle_.pop_back();
    }
    struct GiveBack {
      PostgresStore* self;
      std::unique_ptr<pqxx::connection>& c;
      ~GiveBack() {
        if (c && !c->is_open()) c.reset();
        std::lock_guard lock(self->mutex_);
        self->idle_.push_back(std::move(c));
        self->available_.notify_one();
      }
    } give_back{this, c};
    try {
      if (!c) c = connect();
      return body(*c);
    } catch (const pqxx::broken_connection& e) {
      c.reset();
      return std::unexpected(fmt::format("lost the PostgreSQL connection: {}", first_line(e.what())));
    } catch (const pqxx::sql_error& e) {
      return std::unexpected(sql_error_text(e));
    } catch (const std::exception& e) {
      return std::unexpected(fmt::format("PostgreSQL: {}", first_line(e.what())));
    }
  }

  // A new connection whose every statement and lock wait is bounded.
  std::unique_ptr<pqxx::connection> connect() {
    auto c = std::make_unique<pqxx::connection>(url_);
    pqxx::nontransaction n(*c);
    n.exec(fmt::format("SET statement_timeout = {}", timeout_.count()));
    n.exec(fmt::format("SET lock_timeout = {}", timeout_.count()));
    return c;
  }

  // Cancelled by a timeout, or out of disk: the client hears which.
  static std::string sql_error_text(const pqxx::sql_error& e) {
    const std::string state = e.sqlstate();
    const std::string text = fmt::format("PostgreSQL: {}", first_line(e.what()));
    if (state == "57014" || state == "55P03" || state == "40P01") return std::string(kStoreBusy) + text;
    if (state == "53100") return std::string(kStoreFull) + text;
    return text;
  }

  static std::string first_line(std::string_view s) {
    const size_t nl = s.find('\n');
    // Without a newline `nl` is npos, and substr then takes the whole text.
    return std::string(s.substr(0, nl));
  }

  std::string url_;
  std::chrono::milliseconds timeout_;
  std::atomic<int64_t> last_sweep_ms_{0};
  // Guards idle_ alone; url_ does not change after construction and is read without it.
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<pqxx::connection>> idle_;  // empty slots connect on first use
};

}  // namespace

std::expected<std::unique_ptr<Store>, std::string> open_postgres_store(const std::string& url, size_t connections,
                                                                       std::chrono::milliseconds timeout) {
  auto store = std::make_unique<PostgresStore>(url, std::max<size_t>(connections, 1), timeout);
  if (auto r = store->create_schema(); !r) {
    // What the operator can do about the usual ways a first connection fails.
    std::string advice;
    if (r.error().find("Connection refused") != std::string::npos ||
        r.error().find("No such file or directory") != std::string::npos) {
      advice = " (is PostgreSQL running, and does it listen at that address?)";
    } else if (r.error().find("authentication failed") != std::string::npos ||
               r.error().find("does not exist") != std::string::npos) {
      advice = " (check the user, its password and the database name in the --database address)";
    } else if (r.error().find("permission denied") != std::string::npos) {
      advice = " (the user of the --database address needs to own the database, or to be allowed to create tables)";
    }
    return std::unexpected(fmt::format("cannot use the PostgreSQL database {}: {}{}", describe_database(url),
                                       r.error(), advice));
  }
  return store;
}

}  // namespace hv::server
