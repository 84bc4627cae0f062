#pragma once
// A small JSON value tree and its two layouts: the pretty form of the run
// document (two-space indent) and the compact form of the upload body. Objects
// keep insertion order; `sort_members` gives the sorted order where needed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

class Json {
 public:
  enum class Kind { Null, Bool, Float, UInt, String, Array, Object };

  Json() = default;  // null
  static Json boolean(bool v);
  static Json number(double v);  // non-finite values are written as null
  static Json integer(uint64_t v);
  static Json string(std::string_view v);
  static Json array();
  static Json object();

  // Absent optionals become null.
  static Json number_or_null(const std::optional<double>& v);
  static Json integer_or_null(const std::optional<uint64_t>& v);
  static Json string_or_null(const std::optional<std::string>& v);

  // Appends to an array or an object; returns *this for chaining.
  Json& push(Json v);
  Json& add(std::string_view name, Json v);

  Kind kind() const { return kind_; }
  size_t size() const { return items_.size(); }
  const Json& item(size_t i) const { return items_[i]; }
  const std::string& key(size_t i) const { return keys_[i]; }

  // Sorts the members of every object in the tree by name, byte by byte.
  friend void sort_members(Json& v);
  friend void write_json(std::string& out, const Json& v, int indent_level, bool pretty);

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  double float_ = 0;
  uint64_t uint_ = 0;
  std::string string_;
  std::vector<Json> items_;         // array elements or member values
  std::vector<std::string> keys_;   // member names, parallel to items_
};

void sort_members(Json& v);

// Shortest round-trip digits; plain notation for decimal exponents -5..15,
// else d.ddde+k. Always carries a point or an exponent. Finite values only.
std::string format_float(double x);

// Appends the quoted, escaped form of UTF-8 text.
void append_quoted(std::string& out, std::string_view text);

std::string to_pretty_json(const Json& v);
std::string to_compact_json(const Json& v);

}  // namespace hv
