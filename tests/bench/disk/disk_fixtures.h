#pragma once
// Small fixtures of the disk tests: a file system mounted for one test and a
// folder listing (the environment guard comes from support/scoped_env.h).

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/scoped_env.h"

namespace hv::testing {

// Mounts a file system on `at` (created when missing) and detaches it at the
// end. Mounting needs privileges CI may lack; check mounted() and skip.
class ScopedMount {
 public:
  ScopedMount(std::filesystem::path at, const char* fs_type, const char* options, unsigned long flags = 0)
      : at_(std::move(at)) {
    std::filesystem::create_directories(at_);
    if (::mount(fs_type, at_.c_str(), fs_type, flags, options) == 0) {
      mounted_ = true;
    } else {
      error_ = std::generic_category().message(errno);
    }
  }
  ~ScopedMount() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  const std::filesystem::path& path() const { return at_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string error_;
};

inline std::vector<std::string> folder_entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

}  // namespace hv::testing
