#pragma once
// Logical devices and the one-command-buffer submission slot every context
// uses (one queue, one pool, one primary command buffer, one fence).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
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

// How long one fence wait may last before the device counts as failed. The
// longest single submission the program makes is a multiply-add dispatch of
// about 7 s on the slowest device we support (68.7 GFLOP at 10 GFLOP/s; a 4K
// ray-traced frame on the software renderer on two cores takes a few
// seconds); ten times that, rounded up, keeps a slow device from ever being
// cut off while a hung one still ends the wait. Never below a minute.
inline constexpr uint64_t kFenceWaitBoundNs = 120'000'000'000ull;

// The call of a submission that failed, with its result; callers word it.
struct SubmitFailure {
  enum class Call { ResetCommandBuffer, BeginCommandBuffer, EndCommandBuffer, ResetFence, QueueSubmit, WaitForFence };
  Call call = Call::QueueSubmit;
  VkResult result = VK_ERROR_UNKNOWN;
};
using SubmitResult = std::expected<void, SubmitFailure>;

// A lost device (VK_ERROR_DEVICE_LOST) or a fence wait that outlasted its
// bound (VK_TIMEOUT): nothing more may be sent to that device.
bool ends_device(VkResult result);

// Why the work left on a device that ended could not run: "the GPU driver
// reset the device" for a lost device, the result's name otherwise.
std::string device_failure_text(VkResult result);

// A semaphore the submission waits on at a stage, and one it signals; none by default.
struct SubmitSemaphores {
  VkSemaphore wait = VK_NULL_HANDLE;
  VkPipelineStageFlags wait_stage = 0;
  VkSemaphore signal = VK_NULL_HANDLE;
};

// Queue 0 of a family, a command pool that lets its buffer be reset, one
// primary command buffer (freed with the pool) and one unsignalled fence.
struct CommandSlot {
  VkQueue queue = VK_NULL_HANDLE;
  DeviceHandle<VkCommandPool> pool;
  VkCommandBuffer command_buffer = VK_NULL_HANDLE;
  DeviceHandle<VkFence> fence;

  // Test seam: the submission with this number (from 1) fails with
  // VK_ERROR_DEVICE_LOST without reaching the queue, as if the driver had
  // reset the device there. 0 never.
  uint64_t lose_device_at = 0;

  // The first failure that ended the device; from then on every command
  // recording and submission on the slot is refused with it, without a call
  // to the device. The slot is the one path to its queue, so this is where
  // a dead device is remembered, however many callers share it.
  const std::optional<SubmitFailure>& device_failure() const { return failure_; }

  // Number of submissions tried so far (the test seam's count).
  uint64_t submissions() const { return submissions_; }

 private:
  friend SubmitResult submit_and_wait(const Device&, const CommandSlot&, const SubmitSemaphores&);
  friend SubmitResult begin_one_time(const Device&, const CommandSlot&);
  mutable std::optional<SubmitFailure> failure_;
  mutable uint64_t submissions_ = 0;
};

std::optional<CommandSlot> create_command_slot(const Device& device, uint32_t queue_family);

// Resets the slot's command buffer and begins it for one submission.
SubmitResult begin_one_time(const Device& device, const CommandSlot& slot);
SubmitResult end_commands(const Device& device, const CommandSlot& slot);

// Resets the fence, submits the slot's recorded command buffer and waits
// for the fence, at most kFenceWaitBoundNs (VK_TIMEOUT after that). After
// any other failure the device has been waited idle: a submission that may
// still be pending has finished, so the caller may record the command buffer
// again and release what it used. After a failure that ends the device (see
// `ends_device`) it is not waited for, since a hung device would never
// answer; the slot then refuses all further work.
SubmitResult submit_and_wait(const Device& device, const CommandSlot& slot, const SubmitSemaphores& semaphores = {});

// The largest device-local heap (the later of equal ones); 0 without one.
uint64_t device_local_heap_bytes(const VkPhysicalDeviceMemoryProperties& memory);

}  // namespace hv::vk
