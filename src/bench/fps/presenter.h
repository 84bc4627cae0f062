#pragma once
// The on-screen presentation window of the scenes: a scene window, its
// Vulkan surface and a swapchain the rendered image is copied into every
// frame.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/fps/gpu_objects.h"
#include "bench/fps/scene_context.h"
#include "bench/gpu/vk_handle.h"
#include "platform/scene_window.h"

namespace hv {

// Members in creation order; released in reverse after the device is idle:
// semaphores, swapchain, surface, then the window.
struct Presenter {
  platform::SceneWindow window;
  vk::InstanceHandle<VkSurfaceKHR> surface;
  vk::DeviceHandle<VkSwapchainKHR> swapchain;
  std::vector<VkImage> images;
  VkExtent2D extent{};
  VkPresentModeKHR present_mode = VK_PRESENT_MODE_FIFO_KHR;
  vk::DeviceHandle<VkSemaphore> image_available;
  // One per swapchain image: a present may still be waiting on the one of
  // its image when the next frame signals, so they cannot be shared.
  std::vector<vk::DeviceHandle<VkSemaphore>> render_finished;
  IdleOnRelease idle;
};

inline constexpr const char* kPresentWindowTitle = "Zembrik Benchmark: rendered FPS";

// A window, its surface and a swapchain for the context's device; none on
// any failure (no display, no surface support on the graphics queue family,
// no usable format, a surface that cannot take the copy or be opaque,
// swapchain refused).
std::optional<Presenter> open_presenter(const SceneContext& ctx);

// "FPS scenes present on screen ({mode} present mode, {w}x{h} window)" or
// "FPS scenes stay off screen: no presentable surface on this device".
std::string presenter_status_line(const std::optional<Presenter>& presenter);
std::string presenting_line(VkPresentModeKHR mode, VkExtent2D extent);

// "Zembrik Benchmark — {scene} {resolution}"
std::string scene_window_title(std::string_view scene, std::string_view resolution);

// Handles every message waiting for the window; false when the window is
// gone and cannot be presented to.
bool pump_window_messages(Presenter& presenter);

// A swapchain image comes within a frame or two of the display's refresh; a
// presentation engine that holds every image back for a second (a minimised
// or unmapped window on some systems) would otherwise block the run.
inline constexpr uint64_t kAcquireBoundNs = 1'000'000'000ull;

// The index of the next swapchain image, signalling `image_available`; none
// when the acquire failed or no image came within kAcquireBoundNs (which
// writes a diagnostic line: an out-of-date swapchain is a known end of
// presentation, a silent presentation engine is not).
std::optional<uint32_t> acquire_image(const SceneContext& ctx, Presenter& presenter);
// Presents the image once its `render_finished` is signalled.
bool present_image(const SceneContext& ctx, Presenter& presenter, uint32_t index);

}  // namespace hv
