#include "bench/gpu/memory_limits.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace hv::vk {
namespace {

constexpr uint64_t GiB = 1ull << 30;
constexpr uint64_t MiB = 1ull << 20;
constexpr VkMemoryPropertyFlags kLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags kHost = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

struct Heap {
  uint64_t size;
  VkMemoryHeapFlags flags;
};
struct Type {
  uint32_t heap;
  VkMemoryPropertyFlags flags;
};

// A device as its driver reports it; without a budget the heaps hold 80 % of their size.
MemoryLimits device(uint64_t range, std::optional<uint64_t> max_alloc, std::optional<uint64_t> max_buffer,
                    std::initializer_list<Heap> heaps, std::initializer_list<Type> types, bool integrated = false) {
  MemoryLimits l;
  l.max_storage_buffer_range = range;
  l.max_memory_allocation_size = max_alloc;
  l.max_buffer_size = max_buffer;
  l.integrated = integrated;
  for (const Heap& h : heaps) {
    l.heap_available[l.memory.memoryHeapCount] = heap_available_bytes(h.size, std::nullopt, 0);
    l.memory.memoryHeaps[l.memory.memoryHeapCount++] = {h.size, h.flags};
  }
  for (const Type& t : types) l.memory.memoryTypes[l.memory.memoryTypeCount++] = {t.flags, t.heap};
  return l;
}

// A 24 GB card: its 24 GiB of VRAM, and system memory for host-visible types.
const MemoryLimits kBigCard = device(0xFFFFFFFF, 4292870144, 1ull << 40,
                                     {{24 * GiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}, {32 * GiB, 0}},
                                     {{1, 0}, {0, kLocal}, {1, kHost}, {0, kLocal | kHost}});
// A 4 GiB card whose driver reports a budget of 3.8 GB, 0.3 GB already in use.
MemoryLimits small_card() {
  MemoryLimits l = kBigCard;
  l.memory.memoryHeaps[0].size = 4 * GiB;
  l.heap_available[0] = heap_available_bytes(4 * GiB, 3'800'000'000, 300'000'000);
  return l;
}
const MemoryLimits kSmallCard = small_card();
// A driver that allocates at most 2 GiB at once, on a 16 GiB card.
const MemoryLimits kTwoGiBAllocations = device(0xFFFFFFFF, 2 * GiB, std::nullopt,
                                               {{16 * GiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}, {32 * GiB, 0}},
                                               {{0, kLocal}, {1, kHost}});
// An APU: a 512 MiB carve-out, and 16 GiB of shared system memory the GPU reads as well.
const MemoryLimits kApu = device(0xFFFFFFFF, 0xFFFFFFFF, std::nullopt,
                                 {{512 * MiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}, {16 * GiB, 0}},
                                 {{0, kLocal},
                                  {0, kLocal | kHost},
                                  {1, kHost},
                                  {1, kHost | VK_MEMORY_PROPERTY_HOST_CACHED_BIT}},
                                 true);
// The same memory on a device that says it is discrete: no fall-back.
MemoryLimits not_integrated(MemoryLimits l) {
  l.integrated = false;
  return l;
}
// The software renderer here: a 128 MiB binding range and one heap of host memory.
const MemoryLimits kSoftware = device(128 * MiB, 2 * GiB, 0xFFFFFFFF,
                                      {{23 * GiB + 512 * MiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}},
                                      {{0, kLocal | kHost}, {0, kLocal | kHost | VK_MEMORY_PROPERTY_HOST_CACHED_BIT}});

constexpr BufferRequest kRead1G{1'000'000'000};
constexpr BufferRequest kRead4G{4'000'000'000};
// One of the two 256 MiB copy buffers, bound in ranges, its twin held beside it.
constexpr BufferRequest kCopyHalf{256 * MiB, false, 256 * MiB};
// The M = 4096 GEMM's A (32 MiB) with B and C (32 + 64 MiB) beside it.
constexpr BufferRequest kGemmA{32 * MiB, true, 96 * MiB};

std::string outcome(const std::expected<BufferPlacement, BufferRefusal>& r) {
  if (!r) return std::string(memory_limit_name(r.error().limit)) + " " + std::to_string(r.error().limit_bytes);
  return "type " + std::to_string(r->memory_type) + " heap " + std::to_string(r->heap) +
         (r->device_local ? "" : " not device-local");
}

TEST(PlaceBuffer, TypicalDevices) {
  struct Case {
    const char* what;
    const MemoryLimits& limits;
    BufferRequest request;
    uint32_t type_bits;
    std::string expected;
  };
  const MemoryLimits apu_as_discrete = not_integrated(kApu);
  const uint64_t small_card_left = 3'500'000'000;
  const uint64_t carve_out_left = heap_available_bytes(512 * MiB, std::nullopt, 0);
  const Case cases[] = {
      {"24 GB card, 4 GB read", kBigCard, kRead4G, ~0u, "type 1 heap 0"},
      {"24 GB card, the copy pair", kBigCard, kCopyHalf, ~0u, "type 1 heap 0"},
      {"24 GB card, a 5 GB binding", kBigCard, {5'000'000'000}, ~0u, "maxStorageBufferRange 4294967295"},
      {"24 GB card, 5 GB bound in ranges", kBigCard, {5'000'000'000, false}, ~0u, "maxMemoryAllocationSize 4292870144"},
      {"4 GiB card, 1 GB read", kSmallCard, kRead1G, ~0u, "type 1 heap 0"},
      {"4 GiB card, 4 GB read: not out of system memory", kSmallCard, kRead4G, ~0u,
       "the memory heap's budget " + std::to_string(small_card_left)},
      {"2 GiB allocations, 1 GB read", kTwoGiBAllocations, kRead1G, ~0u, "type 0 heap 0"},
      {"2 GiB allocations, 4 GB read", kTwoGiBAllocations, kRead4G, ~0u, "maxMemoryAllocationSize 2147483648"},
      {"APU, the GEMM matrices fit the carve-out", kApu, kGemmA, ~0u, "type 0 heap 0"},
      {"APU, 1 GB read from shared memory", kApu, kRead1G, ~0u, "type 2 heap 1 not device-local"},
      {"APU, 4 GB read from shared memory", kApu, kRead4G, ~0u, "type 2 heap 1 not device-local"},
      {"APU, the copy pair together exceeds the carve-out", kApu, kCopyHalf, ~0u, "type 2 heap 1 not device-local"},
      {"APU, a usage that allows only the carve-out", kApu, kRead1G, 0b0011,
       "the memory heap's budget " + std::to_string(carve_out_left)},
      {"APU, the largest heap's allowed types only", kApu, kRead1G, 0b1001, "type 3 heap 1 not device-local"},
      {"the same memory on a discrete card is refused", apu_as_discrete, kRead1G, ~0u,
       "the memory heap's budget " + std::to_string(carve_out_left)},
      {"software device, 1 GB read", kSoftware, kRead1G, ~0u, "maxStorageBufferRange 134217728"},
      {"software device, 64 KiB read", kSoftware, {64 << 10}, ~0u, "type 0 heap 0"},
      {"software device, the copy pair", kSoftware, kCopyHalf, ~0u, "type 0 heap 0"},
      {"software device, above maxBufferSize", kSoftware, {5 * GiB, false}, ~0u, "maxBufferSize 4294967295"},
      {"a held size near 2^64 does not wrap", kSoftware, {64, true, UINT64_MAX}, ~0u,
       "the memory heap's budget " + std::to_string(kSoftware.heap_available[0])},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(place_buffer(c.limits, c.request, c.request.bytes, c.type_bits)), c.expected) << c.what;
  }
}

TEST(PlaceBuffer, TheRequirementsSizeIsWhatIsAllocated) {
  // A 2 GiB buffer whose driver pads the allocation past the 2 GiB limit.
  EXPECT_EQ(outcome(place_buffer(kTwoGiBAllocations, {2 * GiB, false}, 2 * GiB)), "type 0 heap 0");
  EXPECT_EQ(outcome(place_buffer(kTwoGiBAllocations, {2 * GiB, false}, 2 * GiB + 4096)),
            "maxMemoryAllocationSize 2147483648");
}

TEST(HeapAvailableBytes, BudgetLessUsageElseFourFifthsOfTheSize) {
  EXPECT_EQ(heap_available_bytes(4 * GiB, std::nullopt, 123), 3435973836u);
  EXPECT_EQ(heap_available_bytes(4 * GiB, 3'800'000'000, 300'000'000), 3'500'000'000u);
  EXPECT_EQ(heap_available_bytes(4 * GiB, 100, 300), 0u);  // over budget already
  EXPECT_EQ(heap_available_bytes(0, std::nullopt, 0), 0u);
}

}  // namespace
}  // namespace hv::vk
