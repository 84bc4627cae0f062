#pragma once
// Sets (or unsets) an environment variable for the lifetime of the guard and
// restores the previous value afterwards.

#include <cstdlib>
#include <optional>
#include <string>

namespace hv::testing {

// The C runtime's own table: what std::getenv reads.
inline void set_env(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  ::setenv(name, value, 1);
#endif
}

inline void unset_env(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");  // an empty value removes the variable there
#else
  ::unsetenv(name);
#endif
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) {
      set_env(name, value->c_str());
    } else {
      unset_env(name);
    }
  }
  ~ScopedEnv() {
    if (previous_) {
      set_env(name_.c_str(), previous_->c_str());
    } else {
      unset_env(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace hv::testing
