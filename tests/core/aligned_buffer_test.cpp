/*
 * Checks that a buffer starts on a 4096-byte boundary for lengths from 0 up, hands over its size
 * when moved, and reports a failed allocation with the requested size.
 */
#include "core/aligned_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace hv {
namespace {

TEST(AlignedBuffer, PageAlignedAndMovable) {
  for (size_t len : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{100000}}) {
    AlignedBuffer b(len);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % 4096, 0u) << len;
    EXPECT_EQ(b.size(), len);
    AlignedBuffer moved(std::move(b));
    EXPECT_EQ(moved.size(), len);
    EXPECT_EQ(b.size(), 0u);
  }
}

TEST(AlignedBuffer, ExhaustedHeapCarriesTheRunMessage) {
  // Half the range leaves room for rounding up to a page without wrapping to a small size.
  const size_t huge = std::numeric_limits<size_t>::max() / 2;
  try {
    AlignedBuffer b(huge);
    FAIL() << "allocation should fail";
  } catch (const AllocationFailure& e) {
    EXPECT_EQ(e.bytes(), huge);
    EXPECT_EQ(std::string(e.what()), "allocation of " + std::to_string(huge) + " bytes failed");
  }
}

}  // namespace
}  // namespace hv
