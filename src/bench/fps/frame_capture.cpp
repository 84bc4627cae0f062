/*
 * Copies a rendered image to the host in one submission on the context's command buffer, which
 * must not be in use by a frame. The image moves to a transfer layout, is copied into a host
 * buffer and returns to its former layout, so later frames find it as they left it. The two entry
 * points differ in the image, the state its last writer left it in and the channel order. A failed
 * allocation, submission or mapping yields no image.
 */
#include "bench/fps/frame_capture.h"

#include <cstring>

#include "bench/fps/rt_resources.h"
#include "bench/fps/scene_context.h"

namespace hv {
namespace {

std::optional<CapturedImage> capture(const SceneContext& ctx, VkImage image, VkImageLayout layout,
                                     VkAccessFlags written_by, VkPipelineStageFlags written_in, bool bgra) {
  const VkDeviceSize bytes = static_cast<VkDeviceSize>(ctx.width) * ctx.height * 4;
  auto host = vk::create_host_buffer(ctx.device, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  if (!host) return std::nullopt;
  auto copied = submit_one_shot(ctx.device, ctx.commands, [&](VkCommandBuffer cmd) {
    // `layout` must be the layout the image really has here, and the source access and stage must
    // cover its last writer, or the copy may read stale or undefined pixels.
    image_barrier(ctx.device, cmd, image, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, written_by,
                  VK_ACCESS_TRANSFER_READ_BIT, written_in, VK_PIPELINE_STAGE_TRANSFER_BIT);
    // The zeroed row length and image height mean tightly packed rows, so width * height * 4 bytes
    // fit exactly.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {ctx.width, ctx.height, 1};
    ctx.device.fns.vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, host->get(), 1, &region);
    image_barrier(ctx.device, cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, layout, VK_ACCESS_TRANSFER_READ_BIT,
                  written_by, VK_PIPELINE_STAGE_TRANSFER_BIT, written_in);
    // Waiting for the fence does not by itself make the copy visible to host reads; this barrier
    // does.
    VkMemoryBarrier to_host{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    ctx.device.fns.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &to_host,
                                        0, nullptr, 0, nullptr);
  });
  if (!copied) return std::nullopt;
  auto mapping = vk::map_buffer(ctx.device, *host);
  if (!mapping) return std::nullopt;
  CapturedImage out{ctx.width, ctx.height, std::vector<uint8_t>(bytes)};
  std::memcpy(out.rgba.data(), mapping->data(), bytes);
  if (bgra) {
    // Exchanges the first and third byte of each pixel, turning B, G, R, A into R, G, B, A.
    for (size_t i = 0; i < out.rgba.size(); i += 4) std::swap(out.rgba[i], out.rgba[i + 2]);
  }
  return out;
}

}  // namespace

std::optional<CapturedImage> capture_colour_target(const SceneContext& ctx) {
  return capture(ctx, ctx.colour.get(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                 VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, kSceneColourFormat == VK_FORMAT_B8G8R8A8_UNORM);
}

std::optional<CapturedImage> capture_rt_image(const SceneContext& ctx, const RtResources& rt) {
  return capture(ctx, rt.storage_image.get(), VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_SHADER_WRITE_BIT,
                 VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, false);
}

}  // namespace hv
