#include "bench/gpu/memory_limits.h"

#include <algorithm>
#include <cmath>

#include "bench/gpu/device_selection.h"
#include "bench/gpu/vk_instance.h"

namespace hv::vk {
namespace {

uint32_t type_count(const VkPhysicalDeviceMemoryProperties& memory) {
  return std::min<uint32_t>(memory.memoryTypeCount, VK_MAX_MEMORY_TYPES);
}

bool allowed(uint32_t type_bits, uint32_t type) { return (type_bits >> type) & 1u; }

// The heap, among those holding a type the buffer allows, with the most bytes.
std::optional<uint32_t> largest_allowed_heap(const VkPhysicalDeviceMemoryProperties& memory, uint32_t type_bits) {
  std::optional<uint32_t> best;
  for (uint32_t t = 0; t < type_count(memory); ++t) {
    const uint32_t heap = memory.memoryTypes[t].heapIndex;
    if (!allowed(type_bits, t) || heap >= VK_MAX_MEMORY_HEAPS) continue;
    if (!best || memory.memoryHeaps[heap].size > memory.memoryHeaps[*best].size) best = heap;
  }
  return best;
}

}  // namespace

std::string_view memory_limit_name(MemoryLimit limit) {
  switch (limit) {
    case MemoryLimit::StorageBufferRange:
      return "maxStorageBufferRange";
    case MemoryLimit::BufferSize:
      return "maxBufferSize";
    case MemoryLimit::AllocationSize:
      return "maxMemoryAllocationSize";
    case MemoryLimit::HeapBudget:
      break;
  }
  return "the memory heap's budget";
}

std::expected<BufferPlacement, BufferRefusal> place_buffer(const MemoryLimits& limits, const BufferRequest& request,
                                                           uint64_t allocation_bytes, uint32_t type_bits) {
  if (request.one_binding && request.bytes > limits.max_storage_buffer_range) {
    return std::unexpected(BufferRefusal{MemoryLimit::StorageBufferRange, limits.max_storage_buffer_range});
  }
  if (limits.max_buffer_size && request.bytes > *limits.max_buffer_size) {
    return std::unexpected(BufferRefusal{MemoryLimit::BufferSize, *limits.max_buffer_size});
  }
  if (limits.max_memory_allocation_size && allocation_bytes > *limits.max_memory_allocation_size) {
    return std::unexpected(BufferRefusal{MemoryLimit::AllocationSize, *limits.max_memory_allocation_size});
  }
  const VkPhysicalDeviceMemoryProperties& memory = limits.memory;
  // Saturating: a held size near 2^64 must not wrap round to a small total.
  const uint64_t needed = allocation_bytes + std::min(request.held_beside, UINT64_MAX - allocation_bytes);
  auto fits = [&](uint32_t heap) { return heap < VK_MAX_MEMORY_HEAPS && needed <= limits.heap_available[heap]; };

  uint64_t best_available = 0;
  for (uint32_t t = 0; t < type_count(memory); ++t) {
    if (!allowed(type_bits, t) || !(memory.memoryTypes[t].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)) {
      continue;
    }
    const uint32_t heap = memory.memoryTypes[t].heapIndex;
    if (fits(heap)) return BufferPlacement{t, heap, true};
    if (heap < VK_MAX_MEMORY_HEAPS) best_available = limits.heap_available[heap];
    break;  // the first device-local type is the one a device buffer gets
  }
  if (limits.integrated) {
    if (std::optional<uint32_t> heap = largest_allowed_heap(memory, type_bits)) {
      if (fits(*heap)) {
        for (uint32_t t = 0; t < type_count(memory); ++t) {
          if (!allowed(type_bits, t) || memory.memoryTypes[t].heapIndex != *heap) continue;
          const bool local = memory.memoryTypes[t].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
          return BufferPlacement{t, *heap, local};
        }
      }
      best_available = std::max(best_available, limits.heap_available[*heap]);
    }
  }
  return std::unexpected(BufferRefusal{MemoryLimit::HeapBudget, best_available});
}

uint64_t heap_available_bytes(uint64_t heap_size, std::optional<uint64_t> budget, uint64_t usage) {
  if (budget) return *budget > usage ? *budget - usage : 0;
  return uint64_t(std::floor(double(heap_size) * kUnreportedBudgetShare));
}

MemoryLimits read_memory_limits(const Instance& instance, const PhysicalDeviceInfo& device) {
  const InstanceFunctions& f = instance.fns;
  MemoryLimits limits;
  limits.integrated = device.type == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;

  VkPhysicalDeviceProperties props{};
  f.vkGetPhysicalDeviceProperties(device.handle, &props);
  limits.max_storage_buffer_range = props.limits.maxStorageBufferRange;
  const bool v11 = device.api_version >= VK_API_VERSION_1_1 && f.vkGetPhysicalDeviceProperties2;
  if (v11) {
    VkPhysicalDeviceMaintenance3Properties m3{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES};
    VkPhysicalDeviceMaintenance4Properties m4{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_PROPERTIES};
    const bool has_m4 = device.lists(VK_KHR_MAINTENANCE_4_EXTENSION_NAME);
    if (has_m4) m3.pNext = &m4;
    VkPhysicalDeviceProperties2 props2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    props2.pNext = &m3;
    f.vkGetPhysicalDeviceProperties2(device.handle, &props2);
    limits.max_memory_allocation_size = m3.maxMemoryAllocationSize;
    if (has_m4) limits.max_buffer_size = m4.maxBufferSize;
  }

  std::array<std::optional<uint64_t>, VK_MAX_MEMORY_HEAPS> budgets{};
  std::array<uint64_t, VK_MAX_MEMORY_HEAPS> usage{};
  if (v11 && f.vkGetPhysicalDeviceMemoryProperties2 && device.lists(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME)) {
    VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT};
    VkPhysicalDeviceMemoryProperties2 memory2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2};
    memory2.pNext = &budget;
    f.vkGetPhysicalDeviceMemoryProperties2(device.handle, &memory2);
    limits.memory = memory2.memoryProperties;
    for (size_t h = 0; h < VK_MAX_MEMORY_HEAPS; ++h) {
      budgets[h] = budget.heapBudget[h];
      usage[h] = budget.heapUsage[h];
    }
  } else {
    f.vkGetPhysicalDeviceMemoryProperties(device.handle, &limits.memory);
  }
  const uint32_t heaps = std::min<uint32_t>(limits.memory.memoryHeapCount, VK_MAX_MEMORY_HEAPS);
  for (uint32_t h = 0; h < heaps; ++h) {
    limits.heap_available[h] = heap_available_bytes(limits.memory.memoryHeaps[h].size, budgets[h], usage[h]);
  }
  return limits;
}

}  // namespace hv::vk
