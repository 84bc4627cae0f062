#include "bench/fps/draw_split.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(DrawSplit, Table) {
  struct Case {
    uint32_t instances, calls;
    size_t draws;
    uint32_t per, last;
  };
  const Case cases[] = {
      {600'000, 256, 256, 2344, 2280},
      {320, 320, 320, 1, 1},
      {250'047, 256, 256, 977, 912},  // the Instancing grid
      {12'167, 256, 254, 48, 23},     // the Lighting grid: ceil leaves two calls unused
      {6, 0, 1, 6, 6},                // no draw calls counts as one
      {3, 8, 3, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instances);
    const auto draws = split_draws(c.instances, c.calls);
    ASSERT_EQ(draws.size(), c.draws);
    EXPECT_EQ(draws.front().instance_count, c.per);
    EXPECT_EQ(draws.back().instance_count, c.last);
    uint32_t next = 0;
    for (const DrawRange& d : draws) {
      EXPECT_EQ(d.first_instance, next);
      next += d.instance_count;
    }
    EXPECT_EQ(next, c.instances);
  }
  EXPECT_TRUE(split_draws(0, 256).empty());
}

}  // namespace
}  // namespace hv
