// The spread of one worker per processor over Windows processor groups.

#include "platform/processor_groups.h"

#include <gtest/gtest.h>

#include <vector>

namespace hv::platform {
namespace {

TEST(ProcessorGroups, WorkersSpreadOverEveryGroup) {
  struct Case {
    const char* name;
    std::vector<unsigned> active;
    unsigned total;
    std::vector<std::pair<unsigned, unsigned>> worker_group;  // (worker index, its group)
  };
  const Case cases[] = {
      {"1 group of 16", {16}, 16, {{0, 0}, {15, 0}, {16, 0}}},
      {"2 groups of 64 and 32", {64, 32}, 96, {{0, 0}, {63, 0}, {64, 1}, {95, 1}, {96, 0}, {160, 1}}},
      {"4 groups of 64", {64, 64, 64, 64}, 256, {{63, 0}, {64, 1}, {128, 2}, {191, 2}, {192, 3}, {255, 3}}},
      {"an empty group", {0, 8}, 8, {{0, 1}, {7, 1}}},
      {"no processors", {}, 0, {{0, 0}, {5, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(total_processors(c.active), c.total);
    for (auto [worker, group] : c.worker_group) EXPECT_EQ(group_of_worker(c.active, worker), group) << worker;
  }
}

// Every group gets exactly as many workers as it has processors.
TEST(ProcessorGroups, EachGroupTakesItsOwnCount) {
  const std::vector<unsigned> active = {64, 32, 48};
  std::vector<unsigned> placed(active.size());
  for (unsigned i = 0; i < total_processors(active); ++i) ++placed[group_of_worker(active, i)];
  EXPECT_EQ(placed, active);
}

}  // namespace
}  // namespace hv::platform
