#pragma once
// The on-screen presentation window of the scenes: a window of the desktop's
// window system, its Vulkan surface and a swapchain the rendered image is
// blitted into every frame.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/fps/gpu_objects.h"
#include "bench/gpu/vk_handle.h"
#include "platform/scene_window.h"

namespace hv {

struct SceneContext;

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
  vk::DeviceHandle<VkSemaphore> render_finished;
  IdleOnRelease idle;
};

inline constexpr const char* kPresentWindowTitle = "Zembrik Benchmark: rendered FPS";

// A window, its surface and a swapchain for the context's device; none on
// any failure (no display, no surface support on the graphics queue family,
// no usable format, swapchain refused).
std::optional<Presenter> open_presenter(const SceneContext& ctx);

// "FPS scenes present on screen ({mode} present mode, {w}x{h} window)" or
// "FPS scenes stay off screen: no presentable surface on this device".
std::string presenter_status_line(const std::optional<Presenter>& presenter);
std::string presenting_line(VkPresentModeKHR mode, VkExtent2D extent);

void set_window_title(Presenter& presenter, const std::string& title);
// "Zembrik Benchmark: rendered FPS - {scene} ({resolution})"
std::string scene_window_title(std::string_view scene, std::string_view resolution);



// Handles every message waiting for the window; false when the window is
// gone and cannot be presented to.
bool pump_window_messages(Presenter& presenter);

// The index of the next swapchain image, signalling `image_available`.
std::optional<uint32_t> acquire_image(const SceneContext& ctx, Presenter& presenter);
// Presents the image once `render_finished` is signalled.
bool present_image(const SceneContext& ctx, Presenter& presenter, uint32_t index);

// Records the copy of a rendered image (in transfer-source layout) into a
// swapchain image: the swapchain image to transfer destination, a linear
// blit over both whole images, then to present source.
void blit_to_swapchain(const SceneContext& ctx, const Presenter& presenter, VkCommandBuffer cmd, VkImage source,
                       uint32_t width, uint32_t height, VkImage target);

// Waits for the device, then releases the swapchain, semaphores, surface and
// window. The context has no presenter afterwards.
void close_presenter(SceneContext& ctx);

}  // namespace hv
