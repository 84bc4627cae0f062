#pragma once
// A throw-away folder tree for readers that take a root path: files given as
// (path relative to the root, text). Removed when the fixture goes away.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>

namespace hv::testing {

class FixtureRoot {
 public:
  FixtureRoot() : FixtureRoot(std::map<std::string, std::string>{}) {}
  FixtureRoot(std::initializer_list<std::pair<const std::string, std::string>> files)
      : FixtureRoot(std::map<std::string, std::string>(files)) {}
  explicit FixtureRoot(const std::map<std::string, std::string>& files) {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("hv-fixture-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    for (const auto& [name, text] : files) write(name, text);
  }
  ~FixtureRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  FixtureRoot(const FixtureRoot&) = delete;
  FixtureRoot& operator=(const FixtureRoot&) = delete;

  void write(const std::string& name, const std::string& text) const {
    std::filesystem::path p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace hv::testing
