#include "test_databases.h"

#include <libpq-fe.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "postgres_instance.h"

namespace hv::testing {
namespace {

// One folder of SQLite files per test program, removed when it ends.
struct SqliteFolder {
  std::filesystem::path dir;
  SqliteFolder() {
    std::string t = (std::filesystem::temp_directory_path() / "hv-sqlite-XXXXXX").string();
    if (!::mkdtemp(t.data())) throw std::runtime_error("cannot make a temporary folder");
    dir = t;
  }
  ~SqliteFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

PostgresInstance& postgres() {
  static auto instance = PostgresInstance::start();
  if (!instance) throw std::runtime_error("cannot start PostgreSQL: " + instance.error());
  return **instance;
}

}  // namespace

std::string fresh_database(StoreKind kind) {
  if (kind == StoreKind::Sqlite) {
    static SqliteFolder folder;
    static std::atomic<int> n{0};
    return "sqlite:" + (folder.dir / ("results-" + std::to_string(++n) + ".db")).string();
  }
  const std::string url = postgres().url();
  PGconn* c = PQconnectdb(url.c_str());
  // Every table, whoever made it: the schema goes and comes back empty.
  PGresult* r = PQexec(c, "SET client_min_messages TO WARNING; DROP SCHEMA public CASCADE; CREATE SCHEMA public");
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  const std::string error = PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
  if (!ok) throw std::runtime_error("cannot empty the test database: " + error);
  return url;
}

std::string store_name(StoreKind kind) { return kind == StoreKind::Sqlite ? "SQLite" : "PostgreSQL"; }

}  // namespace hv::testing
