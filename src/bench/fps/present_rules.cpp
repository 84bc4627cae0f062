#include "bench/fps/present_rules.h"

#include <algorithm>

namespace hv {

std::optional<VkSurfaceFormatKHR> choose_surface_format(std::span<const VkSurfaceFormatKHR> formats) {
  // Separate passes make the preference outrank the surface's own order: a list of R8G8B8A8_UNORM
  // followed by B8G8R8A8_UNORM yields the second entry.
  for (const auto& f : formats) {
    if (f.format == VK_FORMAT_B8G8R8A8_UNORM && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) return f;
  }
  for (const auto& f : formats) {
    if (f.format == VK_FORMAT_B8G8R8A8_UNORM) return f;
  }
  for (const auto& f : formats) {
    if (f.format == VK_FORMAT_R8G8B8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_SRGB ||
        f.format == VK_FORMAT_B8G8R8A8_SRGB) {
      return f;
    }
  }
  return std::nullopt;
}

VkPresentModeKHR choose_present_mode(std::span<const VkPresentModeKHR> modes) {
  for (VkPresentModeKHR wanted : {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR}) {
    if (std::find(modes.begin(), modes.end(), wanted) != modes.end()) return wanted;
  }
  return VK_PRESENT_MODE_FIFO_KHR;
}

std::string_view present_mode_name(VkPresentModeKHR mode) {
  switch (mode) {
    case VK_PRESENT_MODE_IMMEDIATE_KHR:
      return "IMMEDIATE";
    case VK_PRESENT_MODE_MAILBOX_KHR:
      return "MAILBOX";
    case VK_PRESENT_MODE_FIFO_KHR:
      return "FIFO";
    default:
      return "unknown";
  }
}

VkExtent2D swapchain_extent(const VkSurfaceCapabilitiesKHR& caps) {
  // Vulkan reports this width when the swapchain decides the size.
  if (caps.currentExtent.width != 0xFFFFFFFFu) return caps.currentExtent;
  // std::clamp would be undefined for a surface reporting min > max.
  auto clamp = [](uint32_t v, uint32_t lo, uint32_t hi) { return std::max(lo, std::min(v, hi)); };
  return {clamp(kPresentWindowWidth, caps.minImageExtent.width, caps.maxImageExtent.width),
          clamp(kPresentWindowHeight, caps.minImageExtent.height, caps.maxImageExtent.height)};
}

bool surface_presentable(const VkSurfaceCapabilitiesKHR& caps) {
  const VkExtent2D extent = swapchain_extent(caps);
  return extent.width != 0 && extent.height != 0;
}

bool swapchain_supported(const VkSurfaceCapabilitiesKHR& caps) {
  // Both usage bits have to be present, so the masked value is compared with the whole mask.
  return (caps.supportedUsageFlags & kSwapchainUsage) == kSwapchainUsage &&
         (caps.supportedCompositeAlpha & kSwapchainCompositeAlpha) != 0;
}

uint32_t swapchain_image_count(const VkSurfaceCapabilitiesKHR& caps) {
  // A minimum of 2 gives 3 images, cut to 2 if the maximum is 2; a maximum of 0 means no limit.
  uint32_t count = caps.minImageCount < 4 ? 3 : caps.minImageCount;
  if (caps.maxImageCount != 0 && count >= caps.maxImageCount) count = caps.maxImageCount;
  return count;
}

}  // namespace hv
