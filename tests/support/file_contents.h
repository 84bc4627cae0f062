#pragma once
// A file's bytes as a string, for tests that read back what was written;
// empty when the file cannot be read.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace hv::testing {

inline std::string file_contents(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace hv::testing
