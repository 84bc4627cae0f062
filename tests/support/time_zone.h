#pragma once
// The process's time zone set for one test and put back after it, with the C
// library told each time (it reads TZ only when asked to).

#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include "support/scoped_env.h"

namespace hv::testing {

inline void reread_time_zone() {
#ifdef _WIN32
  _tzset();
#else
  ::tzset();
#endif
}

class TimeZone {
 public:
  explicit TimeZone(const char* tz) : env_(std::in_place, "TZ", std::string(tz)) { reread_time_zone(); }
  ~TimeZone() {
    env_.reset();
    reread_time_zone();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<ScopedEnv> env_;
};

}  // namespace hv::testing
