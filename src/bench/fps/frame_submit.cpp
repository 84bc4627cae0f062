/*
 * Drives one frame through the single command buffer: begin, let the caller record, end, then
 * submit and block until the fence signals. Since submit_frame returns only after the wait, there
 * is never more than one frame in flight, and the next begin can reuse the buffer. Each step
 * reports its own failure and returns false, after which the caller must not go on to the next
 * step.
 */
#include "bench/fps/frame_submit.h"

#include <fmt/format.h>

#include "bench/fps/scene_context.h"
#include "core/diagnostics.h"

namespace hv {

bool begin_frame_commands(const SceneContext& ctx) {
  if (VkResult r = vk::begin_one_time(ctx.device, ctx.commands); r != VK_SUCCESS) {
    diagnostic(fmt::format("FPS command recording failed: {}", vk::result_name(r)));
    ctx.device.fns.vkDeviceWaitIdle(ctx.device.get());
    return false;
  }
  return true;
}

bool end_frame_commands(const SceneContext& ctx) {
  if (VkResult r = ctx.device.fns.vkEndCommandBuffer(ctx.commands.command_buffer); r != VK_SUCCESS) {
    diagnostic(fmt::format("FPS command recording failed: {}", vk::result_name(r)));
    return false;
  }
  return true;
}

bool submit_frame(const SceneContext& ctx, const FrameSemaphores& semaphores) {
  const vk::DeviceFunctions& f = ctx.device.fns;
  VkFence fence = ctx.commands.fence.get();
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &ctx.commands.command_buffer;
  // The count stays zero for a null handle, so an offscreen frame submits with no semaphores. The
  // pointers refer to the caller's struct, which has to live only until vkQueueSubmit returns.
  if (semaphores.wait != VK_NULL_HANDLE) {
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &semaphores.wait;
    submit.pWaitDstStageMask = &semaphores.wait_stage;
  }
  if (semaphores.signal != VK_NULL_HANDLE) {
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &semaphores.signal;
  }
  // A fence must be unsignalled when submitted, and the previous frame left it signalled.
  VkResult r = f.vkResetFences(ctx.device.get(), 1, &fence);
  if (r == VK_SUCCESS) r = f.vkQueueSubmit(ctx.commands.queue, 1, &submit, fence);
  if (r != VK_SUCCESS) {
    diagnostic(fmt::format("FPS submit failed: {}", vk::result_name(r)));
    // After a failed submit nothing will signal the fence, so waiting on it would hang; the device
    // is idled instead.
    f.vkDeviceWaitIdle(ctx.device.get());
    return false;
  }
  r = f.vkWaitForFences(ctx.device.get(), 1, &fence, VK_TRUE, UINT64_MAX);
  if (r != VK_SUCCESS) {
    diagnostic(fmt::format("FPS fence wait failed: {}", vk::result_name(r)));
    f.vkDeviceWaitIdle(ctx.device.get());
    return false;
  }
  return true;
}

}  // namespace hv
