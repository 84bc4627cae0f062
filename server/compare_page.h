#pragma once
// The page that sets two stored runs side by side: every figure of both,
// its change and the verdict of the one comparison the program also prints,
// as one self-contained HTML document like the run page.

#include <cstdint>
#include <optional>
#include <string>

#include "compare/comparison.h"

namespace hv::server {

struct ComparePage {
  std::string old_id;
  std::string new_id;
  std::string old_received_at;
  std::string new_received_at;
  std::string old_test_version;
  std::string new_test_version;
  const Comparison& comparison;
  // Set when the old side is the median of this many other machines of the
  // test set rather than one run; old_id and old_received_at are then unused.
  std::optional<uint64_t> median_of_machines = std::nullopt;
};

std::string render_compare_page(const ComparePage& page);

}  // namespace hv::server
