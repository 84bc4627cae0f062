#include "bench/fps/gpu_objects.h"

#include <cstring>

namespace hv {

void image_barrier(const vk::Device& device, VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to,
                   VkAccessFlags src_access, VkAccessFlags dst_access, VkPipelineStageFlags src_stage,
                   VkPipelineStageFlags dst_stage) {
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.srcAccessMask = src_access;
  b.dstAccessMask = dst_access;
  b.oldLayout = from;
  b.newLayout = to;
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  device.fns.vkCmdPipelineBarrier(cmd, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

std::expected<void, std::string> submit_one_shot(const vk::Device& device, const vk::CommandSlot& slot,
                                                 const RecordStep& record) {
  const vk::DeviceFunctions& f = device.fns;
  auto fail = [&](const char* step, VkResult r) -> std::expected<void, std::string> {
    // A submission that may still be pending must finish before its command
    // buffer is reset or the resources it reads are released.
    f.vkDeviceWaitIdle(device.get());
    return std::unexpected(std::string(step) + ": " + vk::result_name(r));
  };
  VkCommandBuffer cmd = slot.command_buffer;
  if (VkResult r = f.vkResetCommandBuffer(cmd, 0); r != VK_SUCCESS) return fail("reset one-shot command buffer", r);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (VkResult r = f.vkBeginCommandBuffer(cmd, &begin); r != VK_SUCCESS) {
    return fail("begin one-shot command buffer", r);
  }
  record(cmd);
  if (VkResult r = f.vkEndCommandBuffer(cmd); r != VK_SUCCESS) return fail("end one-shot command buffer", r);
  VkFence fence = slot.fence.get();
  if (VkResult r = f.vkResetFences(device.get(), 1, &fence); r != VK_SUCCESS) return fail("reset one-shot fence", r);
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cmd;
  if (VkResult r = f.vkQueueSubmit(slot.queue, 1, &submit, fence); r != VK_SUCCESS) {
    return fail("submit one-shot command buffer", r);
  }
  if (VkResult r = f.vkWaitForFences(device.get(), 1, &fence, VK_TRUE, UINT64_MAX); r != VK_SUCCESS) {
    return fail("wait for one-shot command buffer", r);
  }
  return {};
}

std::expected<vk::Buffer, UploadError> upload_buffer(const vk::Device& device, const vk::CommandSlot& slot,
                                                     std::span<const std::byte> bytes, VkBufferUsageFlags usage,
                                                     VkMemoryAllocateFlags allocate_flags) {
  const VkDeviceSize size = bytes.size();
  auto target = vk::create_buffer(device, size, usage | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                  VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, allocate_flags);
  if (!target) return std::unexpected(UploadError{});
  auto staging = vk::create_host_buffer(device, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
  if (!staging) return std::unexpected(UploadError{});
  {
    auto mapping = vk::map_buffer(device, *staging);
    if (!mapping) return std::unexpected(UploadError{});
    std::memcpy(mapping->data(), bytes.data(), bytes.size());
  }
  auto copied = submit_one_shot(device, slot, [&](VkCommandBuffer cmd) {
    const VkBufferCopy region{0, 0, size};
    device.fns.vkCmdCopyBuffer(cmd, staging->get(), target->get(), 1, &region);
  });
  if (!copied) return std::unexpected(UploadError{UploadFailure::Submission, copied.error()});
  return std::move(*target);
}

}  // namespace hv
