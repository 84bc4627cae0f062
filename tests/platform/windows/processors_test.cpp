// The processor count and worker placement against the system's own figures.

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/system.h"

namespace hv::platform {
namespace {

TEST(Processors, CountIsEveryActiveProcessorOfEveryGroup) {
  EXPECT_EQ(processor_count(), GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
  EXPECT_GE(processor_count(), 1u);
}

// Each worker ends in the group that holds its index; on a machine of one
// group that is group 0 with the mask the thread started with.
TEST(Processors, WorkersLandInTheirGroups) {
  const WORD groups = GetActiveProcessorGroupCount();
  ASSERT_GE(groups, 1);
  for (unsigned index : {0u, processor_count() - 1}) {
    GROUP_AFFINITY before{};
    GROUP_AFFINITY after{};
    std::thread([&] {
      ASSERT_TRUE(GetThreadGroupAffinity(GetCurrentThread(), &before));
      place_worker_thread(index);
      ASSERT_TRUE(GetThreadGroupAffinity(GetCurrentThread(), &after));
    }).join();
    WORD expected = 0;
    for (unsigned first = 0; expected < groups; ++expected) {
      first += GetActiveProcessorCount(expected);
      if (index < first) break;
    }
    EXPECT_EQ(after.Group, expected) << index;
    EXPECT_NE(after.Mask, 0u) << index;
    if (groups == 1) {
      EXPECT_EQ(after.Mask, before.Mask) << index;
    }
  }
}

}  // namespace
}  // namespace hv::platform
