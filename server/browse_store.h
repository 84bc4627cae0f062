#pragma once
// What the results site reads and keeps beside the runs, written once for
// both stores: every machine ranked once, by its most recent visible run
// that is not held back as unverified; the lists of runs; the tables of
// processor and GPU models with their distributions and medians. Every read
// is a range of an index, so a page costs the same at any number of runs.
//
// The tables are made by a migration step when a store is opened, and kept
// up to date by the store's own upload, hide and delete in the same
// transaction, and by approve here.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/browse_figures.h"
#include "server/sql_access.h"
#include "server/store.h"

namespace hv::server::browse {

// Creates the tables that are missing and, once per database, builds them
// from the stored runs (a database made before the rankings by machine).
std::expected<void, std::string> migrate(Sql& sql);

// Keeps a newly inserted run (its row in `runs` already made): its scores,
// its row in the lists when it is visible, its signer, its hold-back, and
// the ranking of its machine.
std::expected<void, std::string> index_new_run(Sql& sql, const RunRecord& run);
// The whole of an operator's hide and delete.
std::expected<RunChange, std::string> hide(Sql& sql, std::string_view run_id);
std::expected<RunChange, std::string> remove(Sql& sql, std::string_view run_id);
// Takes the "unverified" mark off a run: it is ranked when it is its
// machine's most recent visible run.
std::expected<RunChange, std::string> approve(Sql& sql, std::string_view run_id);
// Hides every visible run signed with the key of that name; their number.
std::expected<uint64_t, std::string> hide_signed_with(Sql& sql, std::string_view key_name);
// The standings of one run among the ranked machines; a run that is not its
// machine's ranked one is placed among the other machines as if it were
// its machine's ranked run. A hidden or unverified run has none.
std::expected<std::vector<Standing>, std::string> standings(Sql& sql, std::string_view run_id);

// One row of a list of runs.
struct RunRow {
  std::string id;
  int64_t received_at = 0;
  std::string cpu_model, gpu_model, os;
  std::optional<double> cpu_single, cpu_multi, ram_read, disk_read, fp32;
  bool unverified = false;
};

// Newest first, strictly before the run `before` when it is given and
// visible; `model` restricts the list to one processor or GPU model.
struct RunQuery {
  std::optional<std::string> before;
  std::optional<std::pair<ModelKind, std::string>> model;
  size_t limit = 20;
};
std::expected<std::vector<RunRow>, std::string> runs(Sql& sql, const RunQuery& query);

struct ModelRow {
  ModelKind kind = ModelKind::Cpu;
  std::string name;
  uint64_t machines = 0;
  std::optional<double> median;  // of cpuSingle or fp32
};
// Models with ranked machines whose name has a word beginning with each of
// `words`; most machines first, then by name. `offset` and `limit` page them.
std::expected<std::vector<ModelRow>, std::string> search(Sql& sql, const std::vector<std::string>& words, size_t offset,
                                                         size_t limit);

struct BucketCount {
  int64_t bucket;
  uint64_t machines;
};
struct Distribution {
  std::string score;
  uint64_t machines = 0;
  // 10th, 25th, 50th, 75th and 90th percentile, nearest rank.
  std::vector<std::pair<int, double>> percentiles;
  std::vector<BucketCount> buckets;  // ascending, none empty
};
struct ModelPage {
  ModelKind kind = ModelKind::Cpu;
  std::string name;
  uint64_t machines = 0;
  std::vector<Distribution> figures;  // those of the kind with at least one machine
};
// Nothing when no ranked machine has that model.
std::expected<std::optional<ModelPage>, std::string> model_page(Sql& sql, ModelKind kind, std::string_view name);

struct LeaderRow {
  std::string model;
  double median = 0;
  uint64_t machines = 0;
};
// Only models with at least kLeaderboardMachines machines.
inline constexpr uint64_t kLeaderboardMachines = 3;
std::expected<std::vector<LeaderRow>, std::string> leaderboard(Sql& sql, std::string_view score, size_t offset,
                                                               size_t limit);

// The 99th percentile of each figure of a model among its ranked machines,
// with their number.
struct PeerFigure {
  std::string score;
  uint64_t machines = 0;
  double p99 = 0;
};
std::expected<std::vector<PeerFigure>, std::string> peers(Sql& sql, ModelKind kind, std::string_view model);

// Why a run is held back from the rankings; nothing for a ranked one.
std::expected<std::optional<std::string>, std::string> unverified_reason(Sql& sql, std::string_view run_id);

// The score of one run, for the viewer's mark on a model page.
std::expected<std::optional<double>, std::string> run_score(Sql& sql, std::string_view run_id, std::string_view score);

}  // namespace hv::server::browse
