/*
 * Records a frame's commands, submits them and waits for the GPU, so the time returned covers
 * finished work. With a window open, the same command buffer also scales the picture into a
 * swapchain image, which is then presented. If a step on that path fails, the window is closed and
 * the frame is rendered again off screen.
 */
#include "bench/fps/timed_frame.h"

#include <fmt/format.h>

#include "bench/fps/frame_timing.h"
#include "core/diagnostics.h"

namespace hv {
namespace {

// If beginning fails, the frame's commands are not recorded and the buffer is not ended; the one
// diagnostic below reports a failure of either call.
bool record_frame(const SceneContext& ctx, const RecordStep& record) {
  vk::SubmitResult recorded = vk::begin_one_time(ctx.device, ctx.commands);
  if (recorded) {
    record(ctx.commands.command_buffer);
    recorded = vk::end_commands(ctx.device, ctx.commands);
  }
  if (!recorded) diagnostic(fmt::format("FPS command recording failed: {}", vk::result_name(recorded.error().result)));
  return recorded.has_value();
}

// Waiting here for every submission is what lets the context's single command buffer be recorded
// again for the next frame.
bool submit_frame(const SceneContext& ctx, const vk::SubmitSemaphores& semaphores = {}) {
  auto submitted = vk::submit_and_wait(ctx.device, ctx.commands, semaphores);
  if (submitted) return true;
  const bool waiting = submitted.error().call == vk::SubmitFailure::Call::WaitForFence;
  diagnostic(fmt::format("FPS {} failed: {}", waiting ? "fence wait" : "submit",
                         vk::result_name(submitted.error().result)));
  return false;
}

// The frame's picture (moved to transfer source) is scaled into the whole
// acquired swapchain image, which then goes to present source; the picture
// returns to its own layout.
void record_copy_to_swapchain(const SceneContext& ctx, const Presenter& presenter, const FrameWork& work,
                              VkCommandBuffer cmd, VkImage target) {
  const StageAccess transfer_read{VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT};
  image_barrier(ctx.device, cmd, work.image, work.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, work.written_by.access,
                transfer_read.access, work.written_by.stage, transfer_read.stage);
  // Ordered after the acquire: the submission waits for the image at
  // `acquire_wait_stage`, and this barrier starts from that stage.
  image_barrier(ctx.device, cmd, target, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                VK_ACCESS_TRANSFER_WRITE_BIT, work.acquire_wait_stage, VK_PIPELINE_STAGE_TRANSFER_BIT);
  // The offsets left at zero are the first corners, so the region spans both images in full: a
  // 1920x1080 picture shrinks to fill a 1280x720 window. Filling the target matters because the
  // UNDEFINED old layout above discards what it held.
  VkImageBlit region{};
  region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.srcOffsets[1] = {static_cast<int32_t>(ctx.width), static_cast<int32_t>(ctx.height), 1};
  region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.dstOffsets[1] = {static_cast<int32_t>(presenter.extent.width), static_cast<int32_t>(presenter.extent.height),
                          1};
  ctx.device.fns.vkCmdBlitImage(cmd, work.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target,
                                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, VK_FILTER_LINEAR);
  // No destination access is needed, since the semaphore signalled by the submission makes the
  // writes visible to presentation.
  image_barrier(ctx.device, cmd, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                VK_ACCESS_TRANSFER_WRITE_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
  image_barrier(ctx.device, cmd, work.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, work.layout, transfer_read.access,
                work.written_by.access, transfer_read.stage, work.written_by.stage);
}

// False when any step failed; the caller then renders the frame off screen.
bool render_presented(const SceneContext& ctx, Presenter& presenter, const FrameWork& work) {
  // Each step depends on the one before, so the first failure ends the attempt. The acquired index
  // picks both the image to fill and the semaphore that presentation waits on.
  if (!pump_window_messages(presenter)) return false;
  const std::optional<uint32_t> index = acquire_image(ctx, presenter);
  if (!index) return false;
  const RecordStep record = [&](VkCommandBuffer cmd) {
    work.record(cmd);
    record_copy_to_swapchain(ctx, presenter, work, cmd, presenter.images[*index]);
  };
  return record_frame(ctx, record) &&
         submit_frame(ctx, {presenter.image_available.get(), work.acquire_wait_stage,
                            presenter.render_finished[*index].get()}) &&
         present_image(ctx, presenter, *index);
}

}  // namespace

std::optional<double> render_timed_frame(const SceneContext& ctx, std::optional<Presenter>& presenter,
                                         const FrameWork& work, double start) {
  if (presenter) {
    // A failed attempt falls through to the off-screen path below, so `work.record` can run twice
    // for one frame and must give the same picture when repeated.
    if (render_presented(ctx, *presenter, work)) return seconds_since(start);
    diagnostic(work.stop_line);
    presenter.reset();  // waits for the device before releasing the swapchain and window
  }
  // No semaphores are passed off screen, as there is no acquired image to wait for and no
  // presentation to signal.
  if (!record_frame(ctx, work.record) || !submit_frame(ctx)) return std::nullopt;
  return seconds_since(start);
}

}  // namespace hv
