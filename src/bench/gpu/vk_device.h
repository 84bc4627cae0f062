#pragma once
// Logical devices and the one-command-buffer submission slot every context
// uses (one queue, one pool, one primary command buffer, one fence).

#include <expected>
#include <optional>
#include <vector>

#include "bench/gpu/vk_handle.h"
#include "bench/gpu/vk_instance.h"

namespace hv::vk {

struct DeviceOptions {
  uint32_t queue_family = 0;  // one queue of this family, priority 1.0
  std::vector<const char*> extensions;
  // Chained to VkDeviceCreateInfo::pNext: feature structures such as
  // VkPhysicalDeviceShaderFloat16Int8Features or the ray-query features.
  const void* next = nullptr;
  const VkPhysicalDeviceFeatures* enabled_features = nullptr;
};

// A logical device with its entry points and the memory types of its
// physical device (what the builders need). Declared after its `Instance`.
struct Device {
  RootHandle<VkDevice> handle;
  DeviceFunctions fns;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties memory_properties{};

  VkDevice get() const { return handle.get(); }
};

// No layers (validation is an instance layer). The error is vkCreateDevice's result.
std::expected<Device, VkResult> create_device(const Instance& instance, VkPhysicalDevice physical,
                                              const DeviceOptions& options);

// Queue 0 of a family, a command pool that lets its buffer be reset, one
// primary command buffer (freed with the pool) and one unsignalled fence.
struct CommandSlot {
  VkQueue queue = VK_NULL_HANDLE;
  DeviceHandle<VkCommandPool> pool;
  VkCommandBuffer command_buffer = VK_NULL_HANDLE;
  DeviceHandle<VkFence> fence;
};

std::optional<CommandSlot> create_command_slot(const Device& device, uint32_t queue_family);

// Resets the slot's command buffer and begins it for one submission.
VkResult begin_one_time(const Device& device, const CommandSlot& slot);

// Resets the fence, submits the slot's command buffer (no semaphores) and
// waits for the fence without a time-out. The first failing result, or
// VK_SUCCESS.
VkResult submit_and_wait(const Device& device, const CommandSlot& slot);

// The largest device-local heap (the later of equal ones); 0 without one.
uint64_t device_local_heap_bytes(const VkPhysicalDeviceMemoryProperties& memory);

}  // namespace hv::vk
