// The texts test set 5 reports for buffers, free of a device.
#include "bench/gpu/llm_inputs.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

using vk::MemoryLimit;

TEST(LlmInputTexts, RefusalsNameTheLimit) {
  struct Case {
    MemoryLimit limit;
    uint64_t limit_bytes;
    std::string read_4g;
    std::string gemm_a;
  };
  const Case cases[] = {
      {MemoryLimit::StorageBufferRange, 2'147'483'647,
       "4.0 GB read buffer exceeds maxStorageBufferRange (2.1 GB)",
       "FP16 GEMM matrix A (33.6 MB) exceeds maxStorageBufferRange (2147.5 MB)"},
      {MemoryLimit::AllocationSize, 1ull << 31, "4.0 GB read buffer exceeds maxMemoryAllocationSize (2.1 GB)",
       "FP16 GEMM matrix A (33.6 MB) exceeds maxMemoryAllocationSize (2147.5 MB)"},
      {MemoryLimit::BufferSize, 1ull << 30, "4.0 GB read buffer exceeds maxBufferSize (1.1 GB)",
       "FP16 GEMM matrix A (33.6 MB) exceeds maxBufferSize (1073.7 MB)"},
      {MemoryLimit::HeapBudget, 3'435'973'836, "4.0 GB read buffer exceeds the memory heap's budget (3.4 GB)",
       "FP16 GEMM matrix A (33.6 MB) exceeds the memory heap's budget (3436.0 MB)"},
  };
  for (const Case& c : cases) {
    const vk::BufferRefusal refusal{c.limit, c.limit_bytes};
    EXPECT_EQ(read_refusal_text(4'000'000'000, refusal), c.read_4g);
    EXPECT_EQ(gemm_refusal_text("A", 33'554'432, refusal), c.gemm_a);
  }
}

TEST(LlmInputTexts, PlacementNoteOnlyOutsideTheDeviceLocalHeap) {
  EXPECT_EQ(placement_note({0, 0, true}, false), "");
  EXPECT_EQ(placement_note({2, 1, false}, false), "; source in memory heap 1 (the device-local heap cannot hold it)");
  EXPECT_EQ(placement_note({2, 1, false}, true),
            "; matrices in memory heap 1 (the device-local heap cannot hold them)");
}

}  // namespace
}  // namespace hv
