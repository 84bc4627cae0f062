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

// The call of a submission that failed, with its result; callers word it.
struct SubmitFailure {
  enum class Call { ResetCommandBuffer, BeginCommandBuffer, EndCommandBuffer, ResetFence, QueueSubmit, WaitForFence };
  Call call = Call::QueueSubmit;
  VkResult result = VK_ERROR_UNKNOWN;
};
using SubmitResult = std::expected<void, SubmitFailure>;

// Resets the slot's command buffer and begins it for one submission.
SubmitResult begin_one_time(const Device& device, const CommandSlot& slot);
SubmitResult end_commands(const Device& device, const CommandSlot& slot);

// A semaphore the submission waits on at a stage, and one it signals; none by default.
struct SubmitSemaphores {
  VkSemaphore wait = VK_NULL_HANDLE;
  VkPipelineStageFlags wait_stage = 0;
  VkSemaphore signal = VK_NULL_HANDLE;
};

// Resets the fence, submits the slot's recorded command buffer and waits
// for the fence without a time-out. After a failure the device has been
// waited idle: a submission that may still be pending has finished, so the
// caller may record the command buffer again and release what it used.
SubmitResult submit_and_wait(const Device& device, const CommandSlot& slot, const SubmitSemaphores& semaphores = {});

// The largest device-local heap (the later of equal ones); 0 without one.
uint64_t device_local_heap_bytes(const VkPhysicalDeviceMemoryProperties& memory);

}  // namespace hv::vk
