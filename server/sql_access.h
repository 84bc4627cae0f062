#pragma once
// One way for code written once to run statements in either store: the
// rankings by machine, the model tables and the browsing pages are rules of
// the service, not of a database, so they are written against this and each
// store lends it its connection inside its own transaction.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hv::server {

// A parameter: text, a whole number or a double. Statements use $1, $2, ...
// in order of first use, as the statements of store.h do.
using SqlParam = std::variant<int64_t, double, std::string_view>;

// A value read back. PostgreSQL hands every value over as text; SQLite as
// its own type. The readers convert either way, and a NULL reads as zero or
// empty.
struct SqlCell {
  std::optional<std::string> text;  // nullopt for NULL
  bool null() const { return !text.has_value(); }
  int64_t integer() const;
  double real() const;
  bool boolean() const;  // 1, t or true
  const std::string& string() const;
};
using SqlRow = std::vector<SqlCell>;
using SqlRows = std::vector<SqlRow>;

class Sql {
 public:
  virtual ~Sql() = default;
  // Runs one statement and returns its rows (none for a change).
  virtual std::expected<SqlRows, std::string> query(const char* statement, std::initializer_list<SqlParam> params) = 0;
  // The same with parameters known only at run time.
  virtual std::expected<SqlRows, std::string> query_list(const char* statement,
                                                         const std::vector<SqlParam>& params) = 0;
};

// Shorthands that turn a failed statement into the caller's failure.
#define HV_SQL_TRY(var, expr) \
  auto var = (expr);          \
  if (!var) return std::unexpected(std::move(var).error())

}  // namespace hv::server
