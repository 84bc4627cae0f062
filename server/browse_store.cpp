#include "server/browse_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "core/json_reader.h"
#include "server/model_names.h"
#include "server/upload_document.h"

namespace hv::server::browse {
namespace {

// Tables of their own rather than columns of the older ones, so that a
// database made before them needs nothing but the new tables.
const char* const kTables[] = {
    "CREATE TABLE IF NOT EXISTS schema_steps (step TEXT PRIMARY KEY)",
    // The figures of every run, ranked or not: a run that becomes its
    // machine's ranked one (the newer was hidden, or it was approved) is
    // ranked from here.
    "CREATE TABLE IF NOT EXISTS run_scores ("
    " run_id TEXT NOT NULL REFERENCES runs (id),"
    " name TEXT NOT NULL,"
    " value DOUBLE PRECISION NOT NULL,"
    " PRIMARY KEY (run_id, name))",
    // One row per visible run: what the lists show, so that they read one index.
    "CREATE TABLE IF NOT EXISTS run_index ("
    " run_id TEXT PRIMARY KEY REFERENCES runs (id),"
    " received_at BIGINT NOT NULL,"
    " cpu_model TEXT NOT NULL,"
    " gpu_model TEXT NOT NULL,"
    " os TEXT NOT NULL,"
    " cpu_single DOUBLE PRECISION, cpu_multi DOUBLE PRECISION, ram_read DOUBLE PRECISION,"
    " disk_read DOUBLE PRECISION, fp32 DOUBLE PRECISION,"
    " unverified INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS run_index_by_time ON run_index (received_at, run_id)",
    "CREATE INDEX IF NOT EXISTS run_index_by_cpu ON run_index (cpu_model, received_at, run_id)",
    "CREATE INDEX IF NOT EXISTS run_index_by_gpu ON run_index (gpu_model, received_at, run_id)",
    "CREATE TABLE IF NOT EXISTS unverified_runs (run_id TEXT PRIMARY KEY REFERENCES runs (id), reason TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS run_signers (run_id TEXT PRIMARY KEY REFERENCES runs (id), key_name TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS run_signers_by_key ON run_signers (key_name)",
    // The run each machine is ranked by, and the models it counts for.
    "CREATE TABLE IF NOT EXISTS machine_ranked ("
    " machine_id TEXT PRIMARY KEY,"
    " run_id TEXT NOT NULL UNIQUE REFERENCES runs (id),"
    " cpu_model TEXT NOT NULL,"
    " gpu_model TEXT NOT NULL)",
    // The ranked runs' figures by model, counted per bucket of values as the
    // global ranking is, with each model's median kept for the leaderboards.
    "CREATE TABLE IF NOT EXISTS model_figures ("
    " run_id TEXT NOT NULL REFERENCES runs (id),"
    " kind TEXT NOT NULL,"
    " model TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " value DOUBLE PRECISION NOT NULL,"
    " PRIMARY KEY (run_id, name))",
    "CREATE INDEX IF NOT EXISTS model_figures_by_model ON model_figures (kind, model, name, value)",
    "CREATE TABLE IF NOT EXISTS model_buckets ("
    " kind TEXT NOT NULL, model TEXT NOT NULL, name TEXT NOT NULL, bucket BIGINT NOT NULL, machines BIGINT NOT NULL,"
    " PRIMARY KEY (kind, model, name, bucket))",
    "CREATE TABLE IF NOT EXISTS model_stats ("
    " kind TEXT NOT NULL, model TEXT NOT NULL, name TEXT NOT NULL, machines BIGINT NOT NULL,"
    " median DOUBLE PRECISION NOT NULL,"
    " PRIMARY KEY (kind, model, name))",
    "CREATE INDEX IF NOT EXISTS model_stats_by_median ON model_stats (name, median)",
    "CREATE TABLE IF NOT EXISTS models ("
    " kind TEXT NOT NULL, model TEXT NOT NULL, machines BIGINT NOT NULL, PRIMARY KEY (kind, model))",
    // Every prefix of every word of a model's name, so that a search for
    // "ryz 79" is a few exact lookups in any database's collation.
    "CREATE TABLE IF NOT EXISTS model_words ("
    " word TEXT NOT NULL, kind TEXT NOT NULL, model TEXT NOT NULL, PRIMARY KEY (word, kind, model))",
};

constexpr std::string_view kRankedByMachine = "ranked-by-machine";

std::string kind_text(ModelKind kind) { return std::string(kind_path(kind)); }

bool is_headline(std::string_view name) {
  return std::find(std::begin(kHeadlineScores), std::end(kHeadlineScores), name) != std::end(kHeadlineScores);
}

using Result = std::expected<void, std::string>;

Result run(Sql& sql, const char* statement, std::initializer_list<SqlParam> params) {
  auto r = sql.query(statement, params);
  if (!r) return std::unexpected(r.error());
  return {};
}

// Rows for one INSERT of many: an upload writes a row per figure into
// several tables, and a statement per row made the upload's round trips,
// and the time it holds rows every upload of a model shares, a hundred times
// what they need be.
struct Rows {
  size_t columns;
  std::vector<SqlParam> params;
  void add(std::initializer_list<SqlParam> row) { params.insert(params.end(), row); }
};

// Rows per statement at the most, so that no statement passes either
// database's limit on parameters.
constexpr size_t kRowsPerInsert = 256;

// `head` up to its VALUES, the rows, then `tail` (a conflict clause or
// nothing), in as few statements as the bound allows.
Result insert_rows(Sql& sql, std::string_view head, const Rows& rows, std::string_view tail = {}) {
  const size_t per_statement = kRowsPerInsert * rows.columns;
  for (size_t first = 0; first < rows.params.size(); first += per_statement) {
    const size_t n = std::min(per_statement, rows.params.size() - first);
    std::string text = fmt::format("{} VALUES ", head);
    for (size_t i = 0; i < n; ++i) {
      text += i == 0 ? "(" : i % rows.columns == 0 ? "), (" : ", ";
      text += fmt::format("${}", i + 1);
    }
    text += ")";
    text += tail;
    const std::vector<SqlParam> params(rows.params.begin() + first, rows.params.begin() + first + n);
    if (auto r = sql.query_list(text.c_str(), params); !r) return std::unexpected(r.error());
  }
  return {};
}

std::expected<std::vector<BucketCount>, std::string> model_buckets(Sql& sql, std::string_view kind,
                                                                   std::string_view model, std::string_view name) {
  HV_SQL_TRY(rows, sql.query("SELECT bucket, machines FROM model_buckets WHERE kind = $1 AND model = $2 AND name = $3"
                             " AND machines > 0 ORDER BY bucket",
                             {kind, model, name}));
  std::vector<BucketCount> out;
  for (const SqlRow& r : *rows) out.push_back({r[0].integer(), static_cast<uint64_t>(r[1].integer())});
  return out;
}

// The bucket counts of every figure of one model, by figure, in one read.
using ModelCounts = std::map<std::string, std::vector<BucketCount>, std::less<>>;
std::expected<ModelCounts, std::string> model_bucket_counts(Sql& sql, std::string_view kind, std::string_view model) {
  HV_SQL_TRY(rows, sql.query("SELECT name, bucket, machines FROM model_buckets WHERE kind = $1 AND model = $2"
                             " AND machines > 0 ORDER BY name, bucket",
                             {kind, model}));
  ModelCounts out;
  for (const SqlRow& r : *rows) out[r[0].string()].push_back({r[1].integer(), static_cast<uint64_t>(r[2].integer())});
  return out;
}

// One rank of one figure of a model, for `model_values_at`.
struct RankOf {
  std::string_view name;
  const std::vector<BucketCount>* counts;
  uint64_t rank;
};

// The values of 0-based ranks in ascending order of one model's figures: the
// bucket where the running count passes the rank, then the rank's place
// inside it, read by one scalar subquery each, all in one statement. The
// upload asks for a few dozen, and each of its statements is a round trip.
std::expected<std::vector<double>, std::string> model_values_at(Sql& sql, std::string_view kind,
                                                                std::string_view model, std::span<const RankOf> ranks) {
  std::vector<double> out;
  if (ranks.empty()) return out;
  std::vector<SqlParam> params;
  std::string text = "SELECT ";
  for (size_t i = 0; i < ranks.size(); ++i) {
    const RankOf& r = ranks[i];
    uint64_t before = 0;
    auto c = r.counts->begin();
    for (; c != r.counts->end() && r.rank >= before + c->machines; ++c) before += c->machines;
    if (c == r.counts->end()) {
      return std::unexpected(fmt::format("the bucket counts of {} of {} disagree with its figures", r.name, model));
    }
    const sql::BucketBounds bounds = sql::bucket_bounds(c->bucket);
    const size_t p = params.size();
    text += fmt::format("{}(SELECT value FROM model_figures WHERE kind = ${} AND model = ${} AND name = ${}"
                        " AND value >= ${} AND value < ${} ORDER BY value LIMIT 1 OFFSET ${})",
                        i == 0 ? "" : ", ", p + 1, p + 2, p + 3, p + 4, p + 5, p + 6);
    params.insert(params.end(), {kind, model, r.name, bounds.low, bounds.high,
                                 static_cast<int64_t>(r.rank - before)});
  }
  HV_SQL_TRY(rows, sql.query_list(text.c_str(), params));
  for (size_t i = 0; i < ranks.size(); ++i) {
    if (rows->empty() || (*rows)[0][i].null()) {
      return std::unexpected(
          fmt::format("the bucket counts of {} of {} disagree with its figures", ranks[i].name, model));
    }
    out.push_back((*rows)[0][i].real());
  }
  return out;
}

std::expected<double, std::string> model_value_at(Sql& sql, std::string_view kind, std::string_view model,
                                                  std::string_view name, const std::vector<BucketCount>& counts,
                                                  uint64_t rank) {
  const RankOf one{name, &counts, rank};
  HV_SQL_TRY(values, model_values_at(sql, kind, model, {&one, 1}));
  return values->front();
}

uint64_t total_of(const std::vector<BucketCount>& counts) {
  uint64_t n = 0;
  for (const BucketCount& c : counts) n += c.machines;
  return n;
}

// The nearest-rank percentile p (0 to 100) of n ordered values, 0-based.
uint64_t percentile_rank(uint64_t n, double p) {
  const auto rank = static_cast<uint64_t>(std::ceil(p / 100 * static_cast<double>(n)));
  return std::clamp<uint64_t>(rank, 1, n) - 1;
}

// The median from the two middle values of n (the same one for odd n).
double middle_median(double low, double high, uint64_t n) { return n % 2 == 1 ? low : low / 2 + high / 2; }

// The two middle ranks of one model figure of n values (n > 0).
std::array<RankOf, 2> middle_ranks(std::string_view name, const std::vector<BucketCount>& counts, uint64_t n) {
  return {RankOf{name, &counts, (n - 1) / 2}, RankOf{name, &counts, n / 2}};
}

const char* const kUpsertModelStat = "INSERT INTO model_stats (kind, model, name, machines, median)";
const char* const kModelStatConflict =
    " ON CONFLICT (kind, model, name) DO UPDATE SET machines = excluded.machines, median = excluded.median";

Result refresh_model_stat(Sql& sql, const std::string& kind, const std::string& model, const std::string& name) {
  HV_SQL_TRY(counts, model_buckets(sql, kind, model, name));
  const uint64_t n = total_of(*counts);
  if (n == 0)
    return run(sql, "DELETE FROM model_stats WHERE kind = $1 AND model = $2 AND name = $3", {kind, model, name});
  HV_SQL_TRY(middle, model_values_at(sql, kind, model, middle_ranks(name, *counts, n)));
  Rows row{5};
  row.add({kind, model, name, static_cast<int64_t>(n), middle_median((*middle)[0], (*middle)[1], n)});
  return insert_rows(sql, kUpsertModelStat, row, kModelStatConflict);
}

// The same for figures of one model that each have a machine in their
// buckets (a run was just ranked with them): one read of the model's
// buckets and one write of its medians.
Result refresh_model_stats(Sql& sql, const std::string& kind, const std::string& model,
                           const std::vector<const std::string*>& names) {
  if (names.empty()) return {};
  HV_SQL_TRY(counts, model_bucket_counts(sql, kind, model));
  std::vector<RankOf> ranks;  // the two middle ranks of each figure in turn
  std::vector<uint64_t> machines;
  for (const std::string* name : names) {
    const std::vector<BucketCount>& c = (*counts)[*name];
    const uint64_t n = total_of(c);
    if (n == 0) return std::unexpected(fmt::format("the buckets of {} of {} lost the run just ranked", *name, model));
    for (const RankOf& r : middle_ranks(*name, c, n)) ranks.push_back(r);
    machines.push_back(n);
  }
  HV_SQL_TRY(values, model_values_at(sql, kind, model, ranks));
  Rows stats{5};
  for (size_t i = 0; i < names.size(); ++i) {
    const double median = middle_median((*values)[2 * i], (*values)[2 * i + 1], machines[i]);
    stats.add({kind, model, *names[i], static_cast<int64_t>(machines[i]), median});
  }
  return insert_rows(sql, kUpsertModelStat, stats, kModelStatConflict);
}

Result count_model(Sql& sql, const std::string& kind, const std::string& model, int64_t change) {
  HV_SQL_TRY(rows, sql.query("SELECT machines FROM models WHERE kind = $1 AND model = $2", {kind, model}));
  if (!rows->empty()) {
    return run(sql, "UPDATE models SET machines = machines + $1 WHERE kind = $2 AND model = $3", {change, kind, model});
  }
  if (auto r = run(sql, "INSERT INTO models (kind, model, machines) VALUES ($1, $2, $3)", {kind, model, change}); !r) {
    return r;
  }
  for (const std::string& word : search_words(model)) {
    for (size_t length = 1; length <= word.size(); ++length) {
      // Not inside a character.
      if (length < word.size() && (static_cast<unsigned char>(word[length]) & 0xc0) == 0x80) continue;
      if (auto r = run(sql, "INSERT INTO model_words (word, kind, model) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING",
                       {std::string_view(word).substr(0, length), kind, model});
          !r) {
        return r;
      }
    }
  }
  return {};
}

Result rank(Sql& sql, const std::string& run_id, const std::string& machine_id) {
  HV_SQL_TRY(models, sql.query("SELECT cpu_model, gpu_model FROM run_index WHERE run_id = $1", {run_id}));
  const std::string cpu = models->empty() ? "" : (*models)[0][0].string();
  const std::string gpu = models->empty() ? "" : (*models)[0][1].string();
  HV_SQL_TRY(version, sql.query("SELECT test_version FROM runs WHERE id = $1", {run_id}));
  if (version->empty()) return {};
  const std::string test_version = (*version)[0][0].string();
  if (auto r = run(sql, "INSERT INTO machine_ranked (machine_id, run_id, cpu_model, gpu_model) VALUES ($1, $2, $3, $4)",
                   {machine_id, run_id, cpu, gpu});
      !r) {
    return r;
  }
  HV_SQL_TRY(scores, sql.query("SELECT name, value FROM run_scores WHERE run_id = $1 ORDER BY name", {run_id}));
  const std::string kinds[] = {kind_text(ModelKind::Cpu), kind_text(ModelKind::Gpu)};
  Rows figures{4}, buckets{4}, model_figures{5}, model_buckets{5};
  std::vector<const std::string*> stats[2];  // the names each model's medians are refreshed for
  for (const SqlRow& s : *scores) {
    const std::string& name = s[0].string();
    const double value = s[1].real();
    if (is_headline(name)) {
      figures.add({run_id, test_version, name, value});
      buckets.add({test_version, name, sql::rank_bucket(value).bucket, int64_t{1}});
    }
    const ModelFigure* figure = find_model_figure(name);
    if (!figure) continue;
    const std::string& model = figure->kind == ModelKind::Cpu ? cpu : gpu;
    if (model.empty()) continue;
    const size_t k = figure->kind == ModelKind::Cpu ? 0 : 1;
    model_figures.add({run_id, kinds[k], model, name, value});
    model_buckets.add({kinds[k], model, name, sql::rank_bucket(value).bucket, int64_t{1}});
    stats[k].push_back(&name);
  }
  if (auto r = insert_rows(sql, "INSERT INTO run_figures (run_id, test_version, name, value)", figures); !r) return r;
  if (auto r = insert_rows(sql, "INSERT INTO figure_buckets (test_version, name, bucket, runs)", buckets,
                           " ON CONFLICT (test_version, name, bucket) DO UPDATE SET runs = figure_buckets.runs + 1");
      !r) {
    return r;
  }
  if (auto r = insert_rows(sql, "INSERT INTO model_figures (run_id, kind, model, name, value)", model_figures); !r) {
    return r;
  }
  if (auto r = insert_rows(sql, "INSERT INTO model_buckets (kind, model, name, bucket, machines)", model_buckets,
                           " ON CONFLICT (kind, model, name, bucket) DO UPDATE SET machines = model_buckets.machines + 1");
      !r) {
    return r;
  }
  if (auto r = refresh_model_stats(sql, kinds[0], cpu, stats[0]); !r) return r;
  if (auto r = refresh_model_stats(sql, kinds[1], gpu, stats[1]); !r) return r;
  for (const auto& [kind, model] : {std::pair{ModelKind::Cpu, cpu}, std::pair{ModelKind::Gpu, gpu}}) {
    if (model.empty()) continue;
    if (auto r = count_model(sql, kind_text(kind), model, 1); !r) return r;
  }
  return {};
}

Result unrank(Sql& sql, const std::string& run_id) {
  HV_SQL_TRY(ranked, sql.query("SELECT cpu_model, gpu_model FROM machine_ranked WHERE run_id = $1", {run_id}));
  if (ranked->empty()) return {};
  const std::string cpu = (*ranked)[0][0].string(), gpu = (*ranked)[0][1].string();
  HV_SQL_TRY(figures, sql.query(sql::kRunFigures, {run_id}));
  for (const SqlRow& f : *figures) {
    if (auto r = run(sql, sql::kTakeFromBucket, {f[0].string(), f[1].string(), sql::rank_bucket(f[2].real()).bucket});
        !r) {
      return r;
    }
  }
  if (auto r = run(sql, sql::kDropFigures, {run_id}); !r) return r;
  HV_SQL_TRY(by_model, sql.query("SELECT kind, model, name, value FROM model_figures WHERE run_id = $1", {run_id}));
  if (auto r = run(sql, "DELETE FROM model_figures WHERE run_id = $1", {run_id}); !r) return r;
  for (const SqlRow& f : *by_model) {
    if (auto r = run(sql,
                     "UPDATE model_buckets SET machines = machines - 1"
                     " WHERE kind = $1 AND model = $2 AND name = $3 AND bucket = $4",
                     {f[0].string(), f[1].string(), f[2].string(), sql::rank_bucket(f[3].real()).bucket});
        !r) {
      return r;
    }
    if (auto r = refresh_model_stat(sql, f[0].string(), f[1].string(), f[2].string()); !r) return r;
  }
  for (const auto& [kind, model] : {std::pair{ModelKind::Cpu, cpu}, std::pair{ModelKind::Gpu, gpu}}) {
    if (model.empty()) continue;
    if (auto r = count_model(sql, kind_text(kind), model, -1); !r) return r;
  }
  return run(sql, "DELETE FROM machine_ranked WHERE run_id = $1", {run_id});
}

// Ranks the machine by its most recent visible run that is not held back,
// or not at all when it has none.
Result rerank(Sql& sql, const std::string& machine_id) {
  HV_SQL_TRY(eligible, sql.query("SELECT id FROM runs WHERE machine_id = $1"
                                 " AND NOT EXISTS (SELECT 1 FROM hidden_runs WHERE run_id = runs.id)"
                                 " AND NOT EXISTS (SELECT 1 FROM unverified_runs WHERE run_id = runs.id)"
                                 " ORDER BY received_at DESC, id DESC LIMIT 1",
                                 {machine_id}));
  HV_SQL_TRY(current, sql.query("SELECT run_id FROM machine_ranked WHERE machine_id = $1", {machine_id}));
  const std::string want = eligible->empty() ? "" : (*eligible)[0][0].string();
  const std::string have = current->empty() ? "" : (*current)[0][0].string();
  if (want == have) return {};
  if (!have.empty()) {
    if (auto r = unrank(sql, have); !r) return r;
  }
  if (!want.empty()) return rank(sql, want, machine_id);
  return {};
}

Result add_to_lists(Sql& sql, std::string_view run_id, int64_t received_at, const RunSummary& s, bool unverified) {
  auto score = [&](std::string_view name) -> SqlParam {
    const std::optional<double> v = s.score(name);
    return SqlParam(v.value_or(-1.0));
  };
  // A figure the run did not measure is NULL; -1, which no measured figure
  // is, stands for it on the way.
  return run(sql,
             "INSERT INTO run_index (run_id, received_at, cpu_model, gpu_model, os, cpu_single, cpu_multi, ram_read,"
             " disk_read, fp32, unverified) VALUES ($1, $2, $3, $4, $5,"
             " NULLIF(CAST($6 AS DOUBLE PRECISION), -1), NULLIF(CAST($7 AS DOUBLE PRECISION), -1),"
             " NULLIF(CAST($8 AS DOUBLE PRECISION), -1), NULLIF(CAST($9 AS DOUBLE PRECISION), -1),"
             " NULLIF(CAST($10 AS DOUBLE PRECISION), -1), $11)",
             {run_id, received_at, s.cpu_model, s.gpu_model, s.os, score("cpuSingle"), score("cpuMulti"),
              score("ramRead"), score("diskRead"), score("fp32"), int64_t{unverified ? 1 : 0}});
}

std::expected<std::optional<std::string>, std::string> machine_of(Sql& sql, std::string_view run_id) {
  HV_SQL_TRY(rows, sql.query("SELECT machine_id FROM runs WHERE id = $1", {run_id}));
  if (rows->empty()) return std::nullopt;
  return (*rows)[0][0].string();
}

Result keep_scores(Sql& sql, std::string_view run_id, const RunSummary& s) {
  Rows rows{3};
  for (const auto& [name, value] : s.scores) rows.add({run_id, name, value});
  return insert_rows(sql, "INSERT INTO run_scores (run_id, name, value)", rows);
}

// Builds the tables from every stored run, a batch of runs at a time.
Result build_from_runs(Sql& sql) {
  for (const char* clear : {"DELETE FROM run_figures", "DELETE FROM figure_buckets"}) {
    if (auto r = run(sql, clear, {}); !r) return r;
  }
  std::set<std::string> machines;
  std::string after;
  for (;;) {
    HV_SQL_TRY(batch, sql.query("SELECT id, machine_id, received_at, payload,"
                                " EXISTS (SELECT 1 FROM hidden_runs WHERE run_id = runs.id)"
                                " FROM runs WHERE id > $1 ORDER BY id LIMIT 500",
                                {after}));
    if (batch->empty()) break;
    for (const SqlRow& r : *batch) {
      auto document = parse_json(r[3].string());
      const RunSummary s = document ? summarise_run(*document) : RunSummary{};
      if (auto k = keep_scores(sql, r[0].string(), s); !k) return k;
      if (!r[4].boolean()) {
        if (auto k = add_to_lists(sql, r[0].string(), r[2].integer(), s, false); !k) return k;
      }
      machines.insert(r[1].string());
    }
    after = batch->back()[0].string();
  }
  for (const std::string& machine : machines) {
    if (auto r = rerank(sql, machine); !r) return r;
  }
  return {};
}

std::string_view run_row_columns() {
  return "run_id, received_at, cpu_model, gpu_model, os, cpu_single, cpu_multi, ram_read, disk_read, fp32, unverified";
}

RunRow run_row(const SqlRow& r) {
  auto number = [](const SqlCell& c) { return c.null() ? std::nullopt : std::optional(c.real()); };
  return {r[0].string(), r[1].integer(), r[2].string(), r[3].string(), r[4].string(),       number(r[5]),
          number(r[6]),  number(r[7]),   number(r[8]),  number(r[9]),  r[10].integer() != 0};
}

}  // namespace

std::expected<void, std::string> migrate(Sql& sql) {
  for (const char* statement : kTables) {
    if (auto r = run(sql, statement, {}); !r) return r;
  }
  HV_SQL_TRY(done, sql.query("SELECT EXISTS (SELECT 1 FROM schema_steps WHERE step = $1)", {kRankedByMachine}));
  if ((*done)[0][0].boolean()) return {};
  if (auto r = build_from_runs(sql); !r) return r;
  return run(sql, "INSERT INTO schema_steps (step) VALUES ($1)", {kRankedByMachine});
}

std::expected<void, std::string> index_new_run(Sql& sql, const RunRecord& run_record) {
  auto document = parse_json(run_record.payload);
  RunSummary s = document ? summarise_run(*document) : RunSummary{};
  // The burst scores are the ones the upload was checked with; the
  // document gives the models and the other figures.
  std::erase_if(s.scores, [](const auto& score) { return is_headline(score.first); });
  s.scores.insert(s.scores.begin(), run_record.headline.begin(), run_record.headline.end());
  const bool unverified = !run_record.unverified_reason.empty();
  if (auto r = keep_scores(sql, run_record.id, s); !r) return r;
  if (auto r = add_to_lists(sql, run_record.id, run_record.received_at, s, unverified); !r) return r;
  if (unverified) {
    if (auto r = run(sql, "INSERT INTO unverified_runs (run_id, reason) VALUES ($1, $2)",
                     {run_record.id, run_record.unverified_reason});
        !r) {
      return r;
    }
  }
  if (!run_record.key_name.empty()) {
    if (auto r = run(sql, "INSERT INTO run_signers (run_id, key_name) VALUES ($1, $2)",
                     {run_record.id, run_record.key_name});
        !r) {
      return r;
    }
  }
  return rerank(sql, run_record.machine_id);
}

std::expected<RunChange, std::string> hide(Sql& sql, std::string_view run_id) {
  HV_SQL_TRY(machine, machine_of(sql, run_id));
  if (!*machine) return RunChange::NoSuchRun;
  if (auto r = run(sql, sql::kHideRun, {run_id}); !r) return std::unexpected(r.error());
  if (auto r = rerank(sql, **machine); !r) return std::unexpected(r.error());
  if (auto r = run(sql, "DELETE FROM run_index WHERE run_id = $1", {run_id}); !r) return std::unexpected(r.error());
  return RunChange::Done;
}

std::expected<RunChange, std::string> remove(Sql& sql, std::string_view run_id) {
  HV_SQL_TRY(machine, machine_of(sql, run_id));
  if (!*machine) return RunChange::NoSuchRun;
  const std::string id(run_id);
  if (auto r = unrank(sql, id); !r) return std::unexpected(r.error());
  for (const char* statement : {"DELETE FROM run_index WHERE run_id = $1", "DELETE FROM run_scores WHERE run_id = $1",
                                "DELETE FROM unverified_runs WHERE run_id = $1",
                                "DELETE FROM run_signers WHERE run_id = $1", sql::kDropFigures, sql::kDropHidden}) {
    if (auto r = run(sql, statement, {run_id}); !r) return std::unexpected(r.error());
  }
  HV_SQL_TRY(deleted, sql.query(sql::kDeleteRun, {run_id}));
  if (!deleted->empty()) {
    if (auto r = run(sql, sql::kDeleteSeed, {(*deleted)[0][0].string()}); !r) return std::unexpected(r.error());
  }
  if (auto r = rerank(sql, **machine); !r) return std::unexpected(r.error());
  return RunChange::Done;
}

std::expected<RunChange, std::string> approve(Sql& sql, std::string_view run_id) {
  HV_SQL_TRY(machine, machine_of(sql, run_id));
  if (!*machine) return RunChange::NoSuchRun;
  for (const char* statement :
       {"DELETE FROM unverified_runs WHERE run_id = $1", "UPDATE run_index SET unverified = 0 WHERE run_id = $1"}) {
    if (auto r = run(sql, statement, {run_id}); !r) return std::unexpected(r.error());
  }
  if (auto r = rerank(sql, **machine); !r) return std::unexpected(r.error());
  return RunChange::Done;
}

std::expected<uint64_t, std::string> hide_signed_with(Sql& sql, std::string_view key_name) {
  HV_SQL_TRY(rows, sql.query("SELECT run_id FROM run_signers WHERE key_name = $1"
                             " AND NOT EXISTS (SELECT 1 FROM hidden_runs WHERE hidden_runs.run_id = run_signers.run_id)"
                             " ORDER BY run_id",
                             {key_name}));
  uint64_t hidden = 0;
  for (const SqlRow& r : *rows) {
    HV_SQL_TRY(done, hide(sql, r[0].string()));
    if (*done == RunChange::Done) ++hidden;
  }
  return hidden;
}

std::expected<std::vector<Standing>, std::string> standings(Sql& sql, std::string_view run_id) {
  HV_SQL_TRY(ranked, sql.query("SELECT EXISTS (SELECT 1 FROM machine_ranked WHERE run_id = $1),"
                               " EXISTS (SELECT 1 FROM hidden_runs WHERE run_id = $1),"
                               " EXISTS (SELECT 1 FROM unverified_runs WHERE run_id = $1)",
                               {run_id}));
  // Out of view, or held back: out of the rankings, and so without a place in them.
  if ((*ranked)[0][1].boolean() || (*ranked)[0][2].boolean()) return std::vector<Standing>{};
  const bool is_ranked = (*ranked)[0][0].boolean();
  HV_SQL_TRY(figures, sql.query("SELECT runs.test_version, run_scores.name, run_scores.value, runs.machine_id"
                                " FROM run_scores JOIN runs ON runs.id = run_scores.run_id"
                                " WHERE run_scores.run_id = $1 ORDER BY run_scores.name",
                                {run_id}));
  if (figures->empty()) return std::vector<Standing>{};
  // A run that is not its machine's ranked one stands in for it: the
  // machine's ranked run leaves the counts and this run takes its place, so
  // that the others are other machines, as on the ranked run's own page.
  std::vector<sql::LeftOut> machine_figures;
  if (!is_ranked) {
    HV_SQL_TRY(rows, sql.query(sql::kMachineFigures, {(*figures)[0][3].string(), (*figures)[0][0].string()}));
    for (const SqlRow& r : *rows) machine_figures.push_back({r[0].string(), r[1].real()});
  }
  std::vector<Standing> out;
  for (const SqlRow& f : *figures) {
    const std::string& name = f[1].string();
    if (!is_headline(name)) continue;
    const double value = f[2].real();
    const sql::RankBucket b = sql::rank_bucket(value);
    HV_SQL_TRY(row, sql.query(sql::kStanding, {f[0].string(), name, b.bucket, b.low, value}));
    Standing s{name, static_cast<uint64_t>((*row)[0][0].integer()), static_cast<uint64_t>((*row)[0][1].integer()),
               static_cast<uint64_t>((*row)[0][2].integer())};
    if (!is_ranked) {
      for (const sql::LeftOut& other : machine_figures) {
        if (other.name != name || s.total == 0) continue;
        --s.total;
        if (other.value < value && s.below > 0) --s.below;
        if (other.value == value && s.equal > 0) --s.equal;
      }
      ++s.equal;  // the run itself, which the ranking does not hold
      ++s.total;
    }
    out.push_back(s);
  }
  return out;
}

std::expected<std::vector<RunRow>, std::string> runs(Sql& sql, const RunQuery& q) {
  const int64_t limit = static_cast<int64_t>(std::clamp<size_t>(q.limit, 1, 200));
  std::optional<std::pair<int64_t, std::string>> anchor;
  if (q.before) {
    HV_SQL_TRY(a, sql.query("SELECT received_at, run_id FROM run_index WHERE run_id = $1", {*q.before}));
    if (!a->empty()) anchor = std::pair((*a)[0][0].integer(), (*a)[0][1].string());
  }
  std::string where;
  std::vector<SqlParam> params;
  if (q.model) {
    params.emplace_back(q.model->second);
    where = fmt::format("{} = $1", q.model->first == ModelKind::Cpu ? "cpu_model" : "gpu_model");
  }
  if (anchor) {
    params.emplace_back(anchor->first);
    params.emplace_back(std::string_view(anchor->second));
    where += fmt::format("{}(received_at, run_id) < (${}, ${})", where.empty() ? "" : " AND ", params.size() - 1,
                         params.size());
  }
  params.emplace_back(limit);
  const std::string statement =
      fmt::format("SELECT {} FROM run_index {}{} ORDER BY received_at DESC, run_id DESC LIMIT ${}", run_row_columns(),
                  where.empty() ? "" : "WHERE ", where, params.size());
  HV_SQL_TRY(rows, sql.query_list(statement.c_str(), params));
  std::vector<RunRow> out;
  for (const SqlRow& r : *rows) out.push_back(run_row(r));
  return out;
}

std::expected<std::vector<ModelRow>, std::string> search(Sql& sql, const std::vector<std::string>& words, size_t offset,
                                                         size_t limit) {
  if (words.empty()) return std::vector<ModelRow>{};
  // Each word's models, intersected; the rarest bounds the work.
  std::map<std::pair<std::string, std::string>, uint64_t> found;
  for (size_t i = 0; i < words.size(); ++i) {
    HV_SQL_TRY(rows, sql.query("SELECT model_words.kind, model_words.model, models.machines FROM model_words"
                               " JOIN models ON models.kind = model_words.kind AND models.model = model_words.model"
                               " WHERE model_words.word = $1 AND models.machines > 0",
                               {words[i]}));
    std::map<std::pair<std::string, std::string>, uint64_t> these;
    for (const SqlRow& r : *rows) {
      std::pair key{r[0].string(), r[1].string()};
      if (i == 0 || found.contains(key)) these.emplace(std::move(key), static_cast<uint64_t>(r[2].integer()));
    }
    found = std::move(these);
    if (found.empty()) break;
  }
  std::vector<ModelRow> all;
  for (const auto& [key, machines] : found) {
    all.push_back({*kind_of_path(key.first), key.second, machines, std::nullopt});
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const ModelRow& a, const ModelRow& b) { return a.machines > b.machines; });
  std::vector<ModelRow> page;
  for (size_t i = offset; i < all.size() && page.size() < limit; ++i) page.push_back(all[i]);
  for (ModelRow& m : page) {
    HV_SQL_TRY(median, sql.query("SELECT median FROM model_stats WHERE kind = $1 AND model = $2 AND name = $3",
                                 {kind_path(m.kind), m.name, m.kind == ModelKind::Cpu ? "cpuSingle" : "fp32"}));
    if (!median->empty()) m.median = (*median)[0][0].real();
  }
  return page;
}

std::expected<std::optional<ModelPage>, std::string> model_page(Sql& sql, ModelKind kind, std::string_view name) {
  const std::string kind_name = kind_text(kind);
  HV_SQL_TRY(model, sql.query("SELECT machines FROM models WHERE kind = $1 AND model = $2", {kind_name, name}));
  if (model->empty() || (*model)[0][0].integer() <= 0) return std::nullopt;
  ModelPage page{kind, std::string(name), static_cast<uint64_t>((*model)[0][0].integer()), {}};
  for (const ModelFigure& f : model_figures()) {
    if (f.kind != kind) continue;
    HV_SQL_TRY(counts, model_buckets(sql, kind_name, name, f.score));
    const uint64_t n = total_of(*counts);
    if (n == 0) continue;
    Distribution d{std::string(f.score), n, {}, std::move(*counts)};
    for (int p : {10, 25, 50, 75, 90}) {
      HV_SQL_TRY(v, model_value_at(sql, kind_name, name, f.score, d.buckets, percentile_rank(n, p)));
      d.percentiles.emplace_back(p, *v);
    }
    page.figures.push_back(std::move(d));
  }
  return page;
}

std::expected<std::vector<LeaderRow>, std::string> leaderboard(Sql& sql, std::string_view score, size_t offset,
                                                               size_t limit) {
  HV_SQL_TRY(rows, sql.query("SELECT model, median, machines FROM model_stats WHERE name = $1 AND machines >= $2"
                             " ORDER BY median DESC, model LIMIT $3 OFFSET $4",
                             {score, static_cast<int64_t>(kLeaderboardMachines), static_cast<int64_t>(limit),
                              static_cast<int64_t>(offset)}));
  std::vector<LeaderRow> out;
  for (const SqlRow& r : *rows) out.push_back({r[0].string(), r[1].real(), static_cast<uint64_t>(r[2].integer())});
  return out;
}

std::expected<std::vector<PeerFigure>, std::string> peers(Sql& sql, ModelKind kind, std::string_view model) {
  std::vector<PeerFigure> out;
  if (model.empty()) return out;
  const std::string kind_name = kind_text(kind);
  HV_SQL_TRY(by_figure, model_bucket_counts(sql, kind_name, model));
  std::vector<RankOf> ranks;
  for (const ModelFigure& f : model_figures()) {
    if (f.kind != kind) continue;
    const auto counts = by_figure->find(f.score);
    if (counts == by_figure->end()) continue;
    const uint64_t n = total_of(counts->second);
    if (n == 0) continue;
    ranks.push_back({f.score, &counts->second, percentile_rank(n, 99)});
    out.push_back({std::string(f.score), n, 0});
  }
  HV_SQL_TRY(values, model_values_at(sql, kind_name, model, ranks));
  for (size_t i = 0; i < out.size(); ++i) out[i].p99 = (*values)[i];
  return out;
}

std::expected<std::optional<std::string>, std::string> unverified_reason(Sql& sql, std::string_view run_id) {
  HV_SQL_TRY(rows, sql.query("SELECT reason FROM unverified_runs WHERE run_id = $1", {run_id}));
  if (rows->empty()) return std::nullopt;
  return (*rows)[0][0].string();
}

std::expected<std::optional<double>, std::string> run_score(Sql& sql, std::string_view run_id, std::string_view score) {
  HV_SQL_TRY(rows, sql.query("SELECT value FROM run_scores WHERE run_id = $1 AND name = $2"
                             " AND EXISTS (SELECT 1 FROM run_index WHERE run_index.run_id = run_scores.run_id)",
                             {run_id, score}));
  if (rows->empty()) return std::nullopt;
  return (*rows)[0][0].real();
}

}  // namespace hv::server::browse
