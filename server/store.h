#pragma once
// Where seeds and runs are kept: SQLite for one machine, PostgreSQL for a
// service that outgrows one. Both implement this interface over one schema,
// and every method is safe to call from several threads at once. A failure
// of the database itself comes back as text; the outcomes a client causes
// (a used seed, a nonce seen before) are values.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hv::server {

struct SeedRecord {
  std::string id;
  std::string machine_id;
  std::string seed;
  int64_t issued_at = 0;  // seconds since 1970-01-01 UTC
  int64_t expires_at = 0;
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
  // The figures a run page ranks against the other runs of its test version.
  std::vector<std::pair<std::string, double>> headline;
};

// Where one figure of a run stands among the runs of the same test version
// that have it: how many are lower, how many equal (the run itself counted),
// and how many there are.
struct Standing {
  std::string name;
  uint64_t below = 0;
  uint64_t equal = 0;
  uint64_t total = 0;
};

enum class SeedIssue { Issued, TooMany };
enum class RunStore { Stored, SeedUsed, NonceSeen };

class Store {
 public:
  virtual ~Store() = default;

  // Stores the seed unless its machine already has `limit` seeds issued at
  // or after `since`; the count and the insert are one step.
  virtual std::expected<SeedIssue, std::string> issue_seed(const SeedRecord& seed, int64_t since, size_t limit) = 0;
  virtual std::expected<std::optional<SeedRecord>, std::string> find_seed(std::string_view id) = 0;
  // Stores the run and its headline figures in one transaction, unless its
  // seed already carries a run or its nonce was seen. Returns only once the
  // run is durable.
  virtual std::expected<RunStore, std::string> store_run(const RunRecord& run) = 0;
  virtual std::expected<std::optional<RunRecord>, std::string> find_run(std::string_view id) = 0;
  virtual std::expected<std::vector<Standing>, std::string> standings(std::string_view run_id) = 0;
};

// "sqlite:PATH" or "postgresql://..." (also "postgres://..."). Creates the
// schema when it is missing.
std::expected<std::unique_ptr<Store>, std::string> open_store(const std::string& database_url);

// The database URL with any password replaced, fit for messages.
std::string describe_database(const std::string& database_url);

// The statements that create the schema, shared by both stores.
extern const char* const kSchemaStatements[];
extern const size_t kSchemaStatementCount;

}  // namespace hv::server
