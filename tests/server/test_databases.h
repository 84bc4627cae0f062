#pragma once
// Empty databases for the tests that run against both stores: a new SQLite
// file, or the shared private PostgreSQL with its tables dropped.

#include <string>

namespace hv::testing {

enum class StoreKind { Sqlite, Postgres };

// The --database URL of an empty database of that kind. PostgreSQL is
// started on first use and stopped when the test program ends.
std::string fresh_database(StoreKind kind);

std::string store_name(StoreKind kind);

}  // namespace hv::testing
