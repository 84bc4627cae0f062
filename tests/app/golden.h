#pragma once
// Golden files live next to the tests that use them.

#include <fstream>
#include <sstream>
#include <string>

namespace hv::testing {

inline std::string read_golden(const std::string& name) {
  std::ifstream in(std::string(HV_TEST_DATA_DIR) + "/golden/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace hv::testing
