#pragma once
// One timed frame of any scene, rasterised or ray-traced: recorded on the
// context's single command buffer and waited for, either off screen or
// copied into the presentation window, with the standard-error lines of a
// failure.

#include <optional>
#include <string_view>

#include "bench/fps/gpu_objects.h"
#include "bench/fps/presenter.h"
#include "bench/fps/scene_context.h"

namespace hv {

// What a frame renders and where its picture is.
struct FrameWork {
  RecordStep record;  // the frame's own commands
  // The image the picture ends up in, its layout after `record` (which a
  // presented frame restores after copying from it) and the stage and
  // accesses that write it.
  VkImage image = VK_NULL_HANDLE;
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
  StageAccess written_by;
  // The first stage of the presented frame that must wait for the acquired
  // swapchain image; the image's layout change is ordered after it.
  VkPipelineStageFlags acquire_wait_stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
  std::string_view stop_line;  // written when presentation fails
};

// Seconds from `start` to the end of the fence wait (or of presentation), or
// none when the frame failed. With a presenter the frame is copied to the
// window and presented; when any step of that fails, the stop line is
// written, the presenter closed, and this frame and every later one render
// off screen, the time still counting from `start`.
std::optional<double> render_timed_frame(const SceneContext& ctx, std::optional<Presenter>& presenter,
                                         const FrameWork& work, double start);

}  // namespace hv
