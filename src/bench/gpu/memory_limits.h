#pragma once
// Whether a buffer fits the device before it is made: every limit that can
// refuse a large buffer (the range one descriptor may bind, the largest
// buffer, the largest allocation, what the heap has left), and which memory
// type it goes to. Checking first keeps a refusal a reason with the limit's
// name, and keeps a card from quietly serving an oversized buffer out of
// system memory over the bus, where the figure would measure the bus.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bench/gpu/vk_api.h"

namespace hv::vk {

struct Instance;
struct PhysicalDeviceInfo;

// Heaps without VK_EXT_memory_budget are taken to hold this share of their size.
inline constexpr double kUnreportedBudgetShare = 0.8;

struct MemoryLimits {
  uint64_t max_storage_buffer_range = 0;
  std::optional<uint64_t> max_memory_allocation_size;  // maintenance3
  std::optional<uint64_t> max_buffer_size;             // maintenance4, when the device has it
  VkPhysicalDeviceMemoryProperties memory{};
  // Bytes this process may still allocate from each heap: the heap's budget
  // less its usage (VK_EXT_memory_budget), else 80 % of the heap's size.
  std::array<uint64_t, VK_MAX_MEMORY_HEAPS> heap_available{};
  bool integrated = false;
};

enum class MemoryLimit { StorageBufferRange, BufferSize, AllocationSize, HeapBudget };

// "maxStorageBufferRange", "maxBufferSize", "maxMemoryAllocationSize", "the memory heap's budget".
std::string_view memory_limit_name(MemoryLimit limit);

struct BufferRequest {
  uint64_t bytes = 0;
  bool one_binding = true;   // bound whole to one storage descriptor
  uint64_t held_beside = 0;  // the measurement's other buffers, alive at the same time
};

struct BufferPlacement {
  uint32_t memory_type = 0;
  uint32_t heap = 0;
  // False on an integrated GPU whose device-local heap could not hold the
  // buffer, which then lives in the largest heap its usage allows.
  bool device_local = true;
};

struct BufferRefusal {
  MemoryLimit limit = MemoryLimit::HeapBudget;
  uint64_t limit_bytes = 0;
};

// The checks in order: the binding range (for a buffer bound whole), the
// buffer size, the allocation size, then the budget. The buffer, with what
// is held beside it, goes to the first device-local type `type_bits` allows
// when that heap has room; on an integrated GPU, failing that, to the
// lowest allowed type of the largest heap whose types it allows, when that
// heap has room. `allocation_bytes` is the requirement's size (the request's
// bytes before the buffer exists, with every type allowed).
std::expected<BufferPlacement, BufferRefusal> place_buffer(const MemoryLimits& limits, const BufferRequest& request,
                                                           uint64_t allocation_bytes, uint32_t type_bits = ~0u);

// The heap's available bytes from its budget and usage, or from its size.
uint64_t heap_available_bytes(uint64_t heap_size, std::optional<uint64_t> budget, uint64_t usage);

// The device's limits and memory as it reports them now, each property
// structure chained only where the device's version or extensions define it.
MemoryLimits read_memory_limits(const Instance& instance, const PhysicalDeviceInfo& device);

}  // namespace hv::vk
