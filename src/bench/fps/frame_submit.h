#pragma once
// Recording and submission of one timed frame on the context's single
// command buffer, with the standard-error lines of a failure.

#include <optional>

#include "bench/gpu/vk_api.h"

namespace hv {

struct SceneContext;

// Resets and begins the command buffer for one submission.
bool begin_frame_commands(const SceneContext& ctx);
bool end_frame_commands(const SceneContext& ctx);

struct FrameSemaphores {
  VkSemaphore wait = VK_NULL_HANDLE;
  VkPipelineStageFlags wait_stage = 0;
  VkSemaphore signal = VK_NULL_HANDLE;
};

// Resets the fence, submits (waiting and signalling the given semaphores, if
// any) and waits without a time-out. A failure writes "FPS submit failed: {}"
// or "FPS fence wait failed: {}" with the result's name and leaves the device
// idle, so the command buffer can be recorded again.
bool submit_frame(const SceneContext& ctx, const FrameSemaphores& semaphores = {});

}  // namespace hv
