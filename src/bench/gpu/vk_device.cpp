#include "bench/gpu/vk_device.h"

#include <fmt/format.h>

#include <algorithm>

namespace hv::vk {

std::expected<Device, VkResult> create_device(const Instance& instance, VkPhysicalDevice physical,
                                              const DeviceOptions& options) {
  // Vulkan reads this through a pointer, as it does `queue` and the arrays in `options`, so all of
  // them must stay alive until vkCreateDevice returns.
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue.queueFamilyIndex = options.queue_family;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;

  VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  info.pNext = options.next;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue;
  info.enabledExtensionCount = uint32_t(options.extensions.size());
  info.ppEnabledExtensionNames = options.extensions.data();
  info.pEnabledFeatures = options.enabled_features;

  VkDevice raw = VK_NULL_HANDLE;
  VkResult r = instance.fns.vkCreateDevice(physical, &info, nullptr, &raw);
  if (r != VK_SUCCESS) return std::unexpected(r);
  Device device;
  // Entry points are resolved for this particular device, so the table must not be used with
  // another one.
  device.fns = load_device_functions(instance.fns.vkGetDeviceProcAddr, raw);
  if (!device.fns.vkDestroyDevice) return std::unexpected(VK_ERROR_INITIALIZATION_FAILED);
  device.handle = RootHandle<VkDevice>(raw, device.fns.vkDestroyDevice);
  device.physical = physical;
  instance.fns.vkGetPhysicalDeviceMemoryProperties(physical, &device.memory_properties);
  return device;
}

std::optional<CommandSlot> create_command_slot(const Device& device, uint32_t queue_family) {
  const DeviceFunctions& f = device.fns;
  CommandSlot slot;
  // vkGetDeviceQueue returns no result, so the null check is the only test here. The family must
  // be the one given to create_device, which requests just queue index 0 of it.
  f.vkGetDeviceQueue(device.get(), queue_family, 0, &slot.queue);
  if (slot.queue == VK_NULL_HANDLE) return std::nullopt;

  VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // begin_one_time resets the command buffer individually, which Vulkan permits only for pools
  // created with this flag.
  pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool_info.queueFamilyIndex = queue_family;
  VkCommandPool pool = VK_NULL_HANDLE;
  if (f.vkCreateCommandPool(device.get(), &pool_info, nullptr, &pool) != VK_SUCCESS) return std::nullopt;
  // Owned from here on, so a later early return destroys the pool and, with it, the command
  // buffer.
  slot.pool = DeviceHandle<VkCommandPool>(device.get(), pool, f.vkDestroyCommandPool);

  VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  alloc.commandPool = pool;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = 1;
  if (f.vkAllocateCommandBuffers(device.get(), &alloc, &slot.command_buffer) != VK_SUCCESS) return std::nullopt;

  VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  VkFence fence = VK_NULL_HANDLE;
  if (f.vkCreateFence(device.get(), &fence_info, nullptr, &fence) != VK_SUCCESS) return std::nullopt;
  slot.fence = DeviceHandle<VkFence>(device.get(), fence, f.vkDestroyFence);
  return slot;
}

bool ends_device(VkResult result) { return result == VK_ERROR_DEVICE_LOST || result == VK_TIMEOUT; }

std::string device_failure_text(VkResult result) {
  if (result == VK_ERROR_DEVICE_LOST) return "the GPU driver reset the device";
  if (result == VK_TIMEOUT) {
    return fmt::format("the GPU did not finish its work within {} s (VK_TIMEOUT)", kFenceWaitBoundNs / 1'000'000'000);
  }
  return result_name(result);
}

SubmitResult begin_one_time(const Device& device, const CommandSlot& slot) {
  using Call = SubmitFailure::Call;
  // A command buffer of a device that ended may still be pending: it is not touched again.
  if (slot.failure_) return std::unexpected(*slot.failure_);
  if (VkResult r = device.fns.vkResetCommandBuffer(slot.command_buffer, 0); r != VK_SUCCESS) {
    return std::unexpected(SubmitFailure{Call::ResetCommandBuffer, r});
  }
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (VkResult r = device.fns.vkBeginCommandBuffer(slot.command_buffer, &begin); r != VK_SUCCESS) {
    return std::unexpected(SubmitFailure{Call::BeginCommandBuffer, r});
  }
  return {};
}

// Recording commands return nothing, so an error during recording, such as running out of memory,
// surfaces here.
SubmitResult end_commands(const Device& device, const CommandSlot& slot) {
  if (VkResult r = device.fns.vkEndCommandBuffer(slot.command_buffer); r != VK_SUCCESS) {
    return std::unexpected(SubmitFailure{SubmitFailure::Call::EndCommandBuffer, r});
  }
  return {};
}

SubmitResult submit_and_wait(const Device& device, const CommandSlot& slot, const SubmitSemaphores& semaphores) {
  using Call = SubmitFailure::Call;
  const DeviceFunctions& f = device.fns;
  auto fail = [&](Call call, VkResult r) -> SubmitResult {
    const SubmitFailure failure{call, r};
    if (ends_device(r)) {
      slot.failure_ = failure;
    } else {
      f.vkDeviceWaitIdle(device.get());
    }
    return std::unexpected(failure);
  };
  if (slot.failure_) return std::unexpected(*slot.failure_);
  ++slot.submissions_;
  if (slot.submissions_ == slot.lose_device_at) return fail(Call::QueueSubmit, VK_ERROR_DEVICE_LOST);
  VkFence fence = slot.fence.get();
  if (VkResult r = f.vkResetFences(device.get(), 1, &fence); r != VK_SUCCESS) return fail(Call::ResetFence, r);
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &slot.command_buffer;
  if (semaphores.wait != VK_NULL_HANDLE) {
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &semaphores.wait;
    submit.pWaitDstStageMask = &semaphores.wait_stage;
  }
  if (semaphores.signal != VK_NULL_HANDLE) {
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &semaphores.signal;
  }
  if (VkResult r = f.vkQueueSubmit(slot.queue, 1, &submit, fence); r != VK_SUCCESS) {
    return fail(Call::QueueSubmit, r);
  }
  if (VkResult r = f.vkWaitForFences(device.get(), 1, &fence, VK_TRUE, kFenceWaitBoundNs); r != VK_SUCCESS) {
    return fail(Call::WaitForFence, r);
  }
  return {};
}

// Heaps are compared, not summed: device-local heaps of 8 GiB and 256 MiB beside a 16 GiB host
// heap give 8 GiB.
uint64_t device_local_heap_bytes(const VkPhysicalDeviceMemoryProperties& memory) {
  std::optional<uint64_t> bytes;
  const uint32_t count = std::min<uint32_t>(memory.memoryHeapCount, VK_MAX_MEMORY_HEAPS);
  for (uint32_t i = 0; i < count; ++i) {
    const VkMemoryHeap& heap = memory.memoryHeaps[i];
    if (!(heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)) continue;
    if (!bytes || heap.size >= *bytes) bytes = heap.size;
  }
  return bytes.value_or(0);
}

}  // namespace hv::vk
