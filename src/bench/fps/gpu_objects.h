#pragma once
// Vulkan helpers of the rendered scenes beyond the shared builders: the
// one-time submission, buffer uploads and image barriers.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "bench/gpu/vk_builders.h"
#include "bench/gpu/vk_device.h"

namespace hv {

// Waits for the device to finish everything submitted when the owner goes
// away. Declared as the last member of a struct that owns device objects, it
// runs first, so nothing is destroyed while the GPU may still use it.
class IdleOnRelease {
 public:
  IdleOnRelease() = default;
  explicit IdleOnRelease(const vk::Device& device) : device_(device.get()), wait_(device.fns.vkDeviceWaitIdle) {}
  ~IdleOnRelease() {
    if (device_ != VK_NULL_HANDLE && wait_) wait_(device_);
  }
  IdleOnRelease(IdleOnRelease&& o) noexcept : device_(std::exchange(o.device_, VK_NULL_HANDLE)), wait_(o.wait_) {}
  IdleOnRelease& operator=(IdleOnRelease&& o) noexcept {
    if (this == &o) return *this;
    if (device_ != VK_NULL_HANDLE && wait_) wait_(device_);
    device_ = std::exchange(o.device_, VK_NULL_HANDLE);
    wait_ = o.wait_;
    return *this;
  }
  IdleOnRelease(const IdleOnRelease&) = delete;
  IdleOnRelease& operator=(const IdleOnRelease&) = delete;

 private:
  VkDevice device_ = VK_NULL_HANDLE;
  PFN_vkDeviceWaitIdle wait_ = nullptr;
};

// Where a resource is used: a pipeline stage and the accesses made there.
struct StageAccess {
  VkPipelineStageFlags stage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
  VkAccessFlags access = 0;
};

// One global memory barrier.
void memory_barrier(const vk::Device& device, VkCommandBuffer cmd, StageAccess from, StageAccess to);

// One image memory barrier over the colour aspect, one level and layer,
// without a queue-family transfer.
void image_barrier(const vk::Device& device, VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to,
                   VkAccessFlags src_access, VkAccessFlags dst_access, VkPipelineStageFlags src_stage,
                   VkPipelineStageFlags dst_stage);

using RecordStep = std::function<void(VkCommandBuffer)>;

// Records one step into the slot's command buffer, submits it and waits for
// it without a time-out. A failure names the failing call followed by the
// Vulkan result ("submit one-shot command buffer: VK_ERROR_DEVICE_LOST").
// After a failure nothing the step recorded is still pending, so the caller
// may release whatever it used and the command buffer may be recorded again.
std::expected<void, std::string> submit_one_shot(const vk::Device& device, const vk::CommandSlot& slot,
                                                 const RecordStep& record);

enum class UploadFailure { Allocation, Submission };
struct UploadError {
  UploadFailure kind = UploadFailure::Allocation;
  std::string detail;  // the one-shot's text for a failed submission
};

// A device-local buffer of exactly `bytes.size()` bytes with `usage` (plus
// transfer destination), filled through a host-visible staging buffer and a
// one-time copy of the whole size, after which the copy is made visible to
// `readers`.
std::expected<vk::Buffer, UploadError> upload_buffer(const vk::Device& device, const vk::CommandSlot& slot,
                                                     std::span<const std::byte> bytes, VkBufferUsageFlags usage,
                                                     StageAccess readers, VkMemoryAllocateFlags allocate_flags = 0);

}  // namespace hv
