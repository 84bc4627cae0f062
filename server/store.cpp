#include "server/store.h"

#include <fmt/format.h>

#include "server/postgres_store.h"
#include "server/sqlite_store.h"

namespace hv::server {

// Plain SQL that SQLite and PostgreSQL both read the same way. A seed is used
// when a run carries it: the unique seed_id makes that, and a nonce seen
// twice, impossible even when two uploads race.
const char* const kSchemaStatements[] = {
    "CREATE TABLE IF NOT EXISTS seeds ("
    " id TEXT PRIMARY KEY,"
    " machine_id TEXT NOT NULL,"
    " seed TEXT NOT NULL,"
    " issued_at BIGINT NOT NULL,"
    " expires_at BIGINT NOT NULL,"
    " min_elapsed_seconds BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS seeds_by_machine ON seeds (machine_id, issued_at)",
    "CREATE TABLE IF NOT EXISTS runs ("
    " id TEXT PRIMARY KEY,"
    " seed_id TEXT NOT NULL UNIQUE REFERENCES seeds (id),"
    " machine_id TEXT NOT NULL,"
    " nonce TEXT NOT NULL UNIQUE,"
    " app_version TEXT NOT NULL,"
    " test_version TEXT NOT NULL,"
    " received_at BIGINT NOT NULL,"
    " payload TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS run_figures ("
    " run_id TEXT NOT NULL REFERENCES runs (id),"
    " test_version TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " value DOUBLE PRECISION NOT NULL,"
    " PRIMARY KEY (run_id, name))",
    "CREATE INDEX IF NOT EXISTS run_figures_by_test ON run_figures (test_version, name, value)",
};
const size_t kSchemaStatementCount = std::size(kSchemaStatements);

std::expected<std::unique_ptr<Store>, std::string> open_store(const std::string& database_url) {
  if (database_url.starts_with("sqlite:")) {
    const std::string path = database_url.substr(7);
    if (path.empty()) return std::unexpected("--database sqlite: needs a file path, as in sqlite:/var/lib/results.db");
    return open_sqlite_store(path);
  }
  if (database_url.starts_with("postgresql://") || database_url.starts_with("postgres://")) {
    return open_postgres_store(database_url);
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
