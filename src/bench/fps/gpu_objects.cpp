/*
 * Wraps the Vulkan steps shared by scene setup and capture: barriers, a blocking one-off
 * submission and uploads to device-local memory. upload_buffer fills a staging buffer and has
 * submit_one_shot record the copy together with a barrier for the later readers. One-off work uses
 * the caller's command slot, so that slot must be idle and not in the middle of recording.
 */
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
  // No queue family ownership is transferred, so this barrier suits images that stay within one
  // family.
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  // Covers the first mip level and array layer of a colour image; others keep their layout.
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  device.fns.vkCmdPipelineBarrier(cmd, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// Names no buffer or image, so it orders all memory accesses of the given kinds between the two
// stages.
void memory_barrier(const vk::Device& device, VkCommandBuffer cmd, StageAccess from, StageAccess to) {
  VkMemoryBarrier b{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  b.srcAccessMask = from.access;
  b.dstAccessMask = to.access;
  device.fns.vkCmdPipelineBarrier(cmd, from.stage, to.stage, 0, 1, &b, 0, nullptr, 0, nullptr);
}

std::expected<void, std::string> submit_one_shot(const vk::Device& device, const vk::CommandSlot& slot,
                                                 const RecordStep& record) {
  // Each step runs only if the one before it succeeded, and `done` keeps the first failure.
  // `record` runs at most once, before this function returns, so it may capture locals by
  // reference.
  vk::SubmitResult done = vk::begin_one_time(device, slot);
  if (done) {
    record(slot.command_buffer);
    done = vk::end_commands(device, slot);
  }
  if (done) done = vk::submit_and_wait(device, slot);
  if (done) return {};
  using Call = vk::SubmitFailure::Call;
  const char* step = "submit one-shot command buffer";
  switch (done.error().call) {
    case Call::ResetCommandBuffer: step = "reset one-shot command buffer"; break;
    case Call::BeginCommandBuffer: step = "begin one-shot command buffer"; break;
    case Call::EndCommandBuffer: step = "end one-shot command buffer"; break;
    case Call::ResetFence: step = "reset one-shot fence"; break;
    // The initial text already describes this call.
    case Call::QueueSubmit: break;
    case Call::WaitForFence: step = "wait for one-shot command buffer"; break;
  }
  return std::unexpected(std::string(step) + ": " + vk::result_name(done.error().result));
}

std::expected<vk::Buffer, UploadError> upload_buffer(const vk::Device& device, const vk::CommandSlot& slot,
                                                     std::span<const std::byte> bytes, VkBufferUsageFlags usage,
                                                     StageAccess readers, VkMemoryAllocateFlags allocate_flags) {
  // Must be above zero, as Vulkan allows neither empty buffers nor empty copy regions.
  const VkDeviceSize size = bytes.size();
  // The transfer usage is added here because device-local memory may not be mappable, so the data
  // arrives by a copy.
  auto target = vk::create_buffer(device, size, usage | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                  VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, allocate_flags);
  if (!target) return std::unexpected(UploadError{});
  auto staging = vk::create_host_buffer(device, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
  if (!staging) return std::unexpected(UploadError{});
  {
    // The inner scope ends the mapping before the copy is submitted.
    auto mapping = vk::map_buffer(device, *staging);
    if (!mapping) return std::unexpected(UploadError{});
    std::memcpy(mapping->data(), bytes.data(), bytes.size());
  }
  // Waiting for completion lets the staging buffer be destroyed on return, when the device has
  // finished reading it.
  auto copied = submit_one_shot(device, slot, [&](VkCommandBuffer cmd) {
    const VkBufferCopy region{0, 0, size};
    device.fns.vkCmdCopyBuffer(cmd, staging->get(), target->get(), 1, &region);
    // Makes the copied bytes visible to the stages the caller named, including those in later
    // submissions to the same queue.
    memory_barrier(device, cmd, {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT}, readers);
  });
  // Just this failure carries a message, naming the step that failed; the earlier ones return a
  // default error.
  if (!copied) return std::unexpected(UploadError{UploadFailure::Submission, copied.error()});
  return std::move(*target);
}

}  // namespace hv
