/*
 * Builds JSON trees, reorders object members and writes a tree out as text. The kind set by a
 * factory decides which field of a value counts, and add() extends keys_ and items_ together so
 * that one index names the same member in both. write_json walks the tree recursively, appending
 * to a single string, and leaves numbers and text to format_float and append_quoted. Writing never
 * sorts, so sort_members has to run first where sorted output is needed.
 */
#include "core/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace hv {

Json Json::boolean(bool v) {
  Json j;
  j.kind_ = Kind::Bool;
  j.bool_ = v;
  return j;
}

Json Json::number(double v) {
  Json j;
  j.kind_ = Kind::Float;
  j.float_ = v;
  return j;
}

// Kept apart from Float so that integers above 2^53, which a double cannot all hold, are written
// exactly.
Json Json::integer(uint64_t v) {
  Json j;
  j.kind_ = Kind::UInt;
  j.uint_ = v;
  return j;
}

Json Json::string(std::string_view v) {
  Json j;
  j.kind_ = Kind::String;
  j.string_ = v;
  return j;
}

Json Json::array() {
  Json j;
  j.kind_ = Kind::Array;
  return j;
}

Json Json::object() {
  Json j;
  j.kind_ = Kind::Object;
  return j;
}

Json Json::number_or_null(const std::optional<double>& v) { return v ? number(*v) : Json(); }
Json Json::integer_or_null(const std::optional<uint64_t>& v) { return v ? integer(*v) : Json(); }
Json Json::string_or_null(const std::optional<std::string>& v) { return v ? string(*v) : Json(); }

Json& Json::push(Json v) {
  if (kind_ != Kind::Array) throw std::logic_error("Json::push on a non-array");
  items_.push_back(std::move(v));
  return *this;
}

Json& Json::add(std::string_view name, Json v) {
  if (kind_ != Kind::Object) throw std::logic_error("Json::add on a non-object");
  // Names are not checked for duplicates; a repeated name is stored and written twice.
  keys_.emplace_back(name);
  items_.push_back(std::move(v));
  return *this;
}

void sort_members(Json& v) {
  // Children come first and arrays are descended into as well, so objects inside arrays get sorted
  // while the array elements keep their places.
  for (Json& child : v.items_) sort_members(child);
  if (v.kind_ != Json::Kind::Object) return;
  // Sorting indices instead of the names lets one permutation move both vectors: names b, a give
  // the order 1, 0. Equal names keep their insertion order.
  std::vector<size_t> order(v.keys_.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // std::string compares as unsigned bytes, which is the order wanted.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return v.keys_[a] < v.keys_[b]; });
  std::vector<std::string> keys;
  std::vector<Json> items;
  keys.reserve(order.size());
  items.reserve(order.size());
  for (size_t i : order) {
    keys.push_back(std::move(v.keys_[i]));
    items.push_back(std::move(v.items_[i]));
  }
  v.keys_ = std::move(keys);
  v.items_ = std::move(items);
}

std::string format_float(double x) {
  std::string out;
  // signbit also catches negative zero, which is written as "-0.0".
  if (std::signbit(x)) out.push_back('-');
  double a = std::fabs(x);
  if (a == 0.0) return out + "0.0";

  // Shortest round-trip digits in scientific form: d[.ddd]e[+-]xx.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int k = 0;
  // from_chars accepts a minus but not a plus, so a plus is stepped over; "+03" is read from "03"
  // and gives 3.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), k);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int n = static_cast<int>(digits.size());

  // The value is d.ddd times 10^k with n digits in all. 0.00025 has digits 25 and k = -4, giving
  // three zeros after "0."; 12.5 has digits 125 and k = 1, so the point follows the second digit;
  // 1500 has digits 15 and k = 3, so two zeros and ".0" are added.
  if (k >= -5 && k <= 15) {
    if (k < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-k - 1), '0');
      out += digits;
    } else if (n > k + 1) {
      out.append(digits, 0, static_cast<size_t>(k + 1));
      out.push_back('.');
      out.append(digits, static_cast<size_t>(k + 1));
    } else {
      out += digits;
      out.append(static_cast<size_t>(k + 1 - n), '0');
      out += ".0";
    }
    return out;
  }
  // 1.5e-7 has k = -7 and comes out as "1.5e-7", without the zero padding that to_chars puts in
  // the exponent.
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out.push_back('e');
  out.push_back(k < 0 ? '-' : '+');
  out += std::to_string(k < 0 ? -k : k);
  return out;
}

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : text) {
    // With a signed char, UTF-8 bytes from 0x80 up would be negative and pass the test for control
    // characters below.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

namespace {

void newline_indent(std::string& out, int level) {
  out.push_back('\n');
  out.append(static_cast<size_t>(level) * 2, ' ');
}

}  // namespace

void write_json(std::string& out, const Json& v, int level, bool pretty) {
  switch (v.kind_) {
    case Json::Kind::Null: out += "null"; return;
    case Json::Kind::Bool: out += v.bool_ ? "true" : "false"; return;
    // The finite check must precede format_float, which looks for an exponent that "inf" and "nan"
    // do not have.
    case Json::Kind::Float: out += std::isfinite(v.float_) ? format_float(v.float_) : "null"; return;
    case Json::Kind::UInt: out += std::to_string(v.uint_); return;
    case Json::Kind::String: append_quoted(out, v.string_); return;
    case Json::Kind::Array:
    case Json::Kind::Object: break;
  }
  const bool object = v.kind_ == Json::Kind::Object;
  out.push_back(object ? '{' : '[');
  for (size_t i = 0; i < v.items_.size(); ++i) {
    if (i > 0) out.push_back(',');
    if (pretty) newline_indent(out, level + 1);
    if (object) {
      append_quoted(out, v.keys_[i]);
      out += pretty ? ": " : ":";
    }
    // The level is that of the container being written; its members sit one deeper, and the
    // closing bracket returns to it.
    write_json(out, v.items_[i], level + 1, pretty);
  }
  // An empty container stays on one line as {} or [] in the pretty form too.
  if (pretty && !v.items_.empty()) newline_indent(out, level);
  out.push_back(object ? '}' : ']');
}

std::string to_pretty_json(const Json& v) {
  std::string out;
  write_json(out, v, 0, true);
  return out;
}

std::string to_compact_json(const Json& v) {
  std::string out;
  write_json(out, v, 0, false);
  return out;
}

}  // namespace hv
