#include "bench/fps/presenter.h"

#include <fmt/format.h>

#include "bench/fps/present_rules.h"
#include "bench/fps/scene_context.h"
#include "core/diagnostics.h"

namespace hv {
namespace {

// The returned handle carries the device's destroy function, so the semaphore is released with its
// owner.
std::optional<vk::DeviceHandle<VkSemaphore>> create_semaphore(const vk::Device& device) {
  VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  VkSemaphore s = VK_NULL_HANDLE;
  if (device.fns.vkCreateSemaphore(device.get(), &info, nullptr, &s) != VK_SUCCESS) return std::nullopt;
  return vk::DeviceHandle<VkSemaphore>(device.get(), s, device.fns.vkDestroySemaphore);
}

}  // namespace

std::optional<Presenter> open_presenter(const SceneContext& ctx) {
  if (!ctx.instance_can_present || !ctx.device_can_present) return std::nullopt;
  const vk::InstanceFunctions& fi = ctx.instance.fns;
  const vk::DeviceFunctions& fd = ctx.device.fns;
  auto window = platform::SceneWindow::open(kPresentWindowTitle, kPresentWindowWidth, kPresentWindowHeight);
  if (!window) return std::nullopt;
  Presenter p{std::move(*window)};

  VkSurfaceKHR surface = VK_NULL_HANDLE;
  if (p.window.create_surface(ctx.instance.get(), ctx.loader.get_instance_proc_addr(), &surface) != VK_SUCCESS) {
    return std::nullopt;
  }
  p.surface = vk::InstanceHandle<VkSurfaceKHR>(ctx.instance.get(), surface, fi.vkDestroySurfaceKHR);
  VkBool32 supported = VK_FALSE;
  if (fi.vkGetPhysicalDeviceSurfaceSupportKHR(ctx.physical, ctx.graphics_family, surface, &supported) != VK_SUCCESS ||
      !supported) {
    return std::nullopt;
  }

  const auto formats = vk::enumerate<VkSurfaceFormatKHR>([&](uint32_t* n, VkSurfaceFormatKHR* out) {
    return fi.vkGetPhysicalDeviceSurfaceFormatsKHR(ctx.physical, surface, n, out);
  });
  if (!formats) return std::nullopt;
  const auto format = choose_surface_format(*formats);
  if (!format) return std::nullopt;
  const auto modes = vk::enumerate<VkPresentModeKHR>([&](uint32_t* n, VkPresentModeKHR* out) {
    return fi.vkGetPhysicalDeviceSurfacePresentModesKHR(ctx.physical, surface, n, out);
  });
  if (!modes) return std::nullopt;
  p.present_mode = choose_present_mode(*modes);
  VkSurfaceCapabilitiesKHR caps{};
  if (fi.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(ctx.physical, surface, &caps) != VK_SUCCESS ||
      !swapchain_supported(caps) || !surface_presentable(caps)) {
    return std::nullopt;
  }
  p.extent = swapchain_extent(caps);

  VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  info.surface = surface;
  info.minImageCount = swapchain_image_count(caps);
  info.imageFormat = format->format;
  info.imageColorSpace = format->colorSpace;
  info.imageExtent = p.extent;
  info.imageArrayLayers = 1;
  info.imageUsage = kSwapchainUsage;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = caps.currentTransform;
  info.compositeAlpha = kSwapchainCompositeAlpha;
  info.presentMode = p.present_mode;
  info.clipped = VK_TRUE;
  info.oldSwapchain = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  if (fd.vkCreateSwapchainKHR(ctx.device.get(), &info, nullptr, &swapchain) != VK_SUCCESS) return std::nullopt;
  p.swapchain = vk::DeviceHandle<VkSwapchainKHR>(ctx.device.get(), swapchain, fd.vkDestroySwapchainKHR);

  const auto images = vk::enumerate<VkImage>(
      [&](uint32_t* n, VkImage* out) { return fd.vkGetSwapchainImagesKHR(ctx.device.get(), swapchain, n, out); });
  if (!images || images->empty()) return std::nullopt;
  p.images = *images;
  auto available = create_semaphore(ctx.device);
  if (!available) return std::nullopt;
  p.image_available = std::move(*available);
  for (size_t i = 0; i < p.images.size(); ++i) {
    auto finished = create_semaphore(ctx.device);
    if (!finished) return std::nullopt;
    p.render_finished.push_back(std::move(*finished));
  }
  p.idle = IdleOnRelease(ctx.device);
  return p;
}

std::string presenter_status_line(const std::optional<Presenter>& presenter) {
  if (!presenter) return "FPS scenes stay off screen: no presentable surface on this device";
  return presenting_line(presenter->present_mode, presenter->extent);
}

std::string presenting_line(VkPresentModeKHR mode, VkExtent2D extent) {
  return fmt::format("FPS scenes present on screen ({} present mode, {}x{} window)", present_mode_name(mode),
                     extent.width, extent.height);
}

std::string scene_window_title(std::string_view scene, std::string_view resolution) {
  return fmt::format("Zembrik Benchmark \u2014 {} {}", scene, resolution);
}

bool pump_window_messages(Presenter& presenter) {
  presenter.window.pump_messages();
  return !presenter.window.closed();
}

std::optional<uint32_t> acquire_image(const SceneContext& ctx, Presenter& presenter) {
  uint32_t index = 0;
  const VkResult r = ctx.device.fns.vkAcquireNextImageKHR(ctx.device.get(), presenter.swapchain.get(),
                                                          kAcquireBoundNs, presenter.image_available.get(),
                                                          VK_NULL_HANDLE, &index);
  if (r == VK_TIMEOUT) diagnostic("FPS swapchain image acquire gave no image within 1 s (VK_TIMEOUT)");
  if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) return std::nullopt;
  return index;
}

bool present_image(const SceneContext& ctx, Presenter& presenter, uint32_t index) {
  VkSwapchainKHR swapchain = presenter.swapchain.get();
  // The index has to come from acquire_image, as it picks both the semaphore and the image to
  // show.
  VkSemaphore wait = presenter.render_finished[index].get();
  VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  info.waitSemaphoreCount = 1;
  info.pWaitSemaphores = &wait;
  info.swapchainCount = 1;
  info.pSwapchains = &swapchain;
  info.pImageIndices = &index;
  const VkResult r = ctx.device.fns.vkQueuePresentKHR(ctx.commands.queue, &info);
  // Suboptimal still means the image was queued for display.
  return r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR;
}

}  // namespace hv
