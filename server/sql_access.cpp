#include "server/sql_access.h"

#include <charconv>
#include <cstdlib>

namespace hv::server {

int64_t SqlCell::integer() const {
  if (!text) return 0;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
  if (ec == std::errc() && end == text->data() + text->size()) return v;
  return static_cast<int64_t>(real());  // a whole number written as a double
}

double SqlCell::real() const {
  if (!text) return 0;
  // strtod reads every form both databases write, "1e+300" and "Infinity" too.
  return std::strtod(text->c_str(), nullptr);
}

bool SqlCell::boolean() const { return text && (*text == "1" || *text == "t" || *text == "true"); }

const std::string& SqlCell::string() const {
  static const std::string empty;
  return text ? *text : empty;
}

}  // namespace hv::server
