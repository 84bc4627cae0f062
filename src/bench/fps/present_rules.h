#pragma once
// The choices of the presentation swapchain, as pure functions of what the
// surface reports.

#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace hv {

inline constexpr uint32_t kPresentWindowWidth = 1280;
inline constexpr uint32_t kPresentWindowHeight = 720;

// B8G8R8A8_UNORM in sRGB non-linear space, else B8G8R8A8_UNORM in any space,
// else the first of R8G8B8A8_UNORM, R8G8B8A8_SRGB and B8G8R8A8_SRGB; none
// when the surface offers none of them.
std::optional<VkSurfaceFormatKHR> choose_surface_format(std::span<const VkSurfaceFormatKHR> formats);

// Immediate, else mailbox, else FIFO (which every surface supports): vsync
// stays out of the frame time whenever the surface allows it.
VkPresentModeKHR choose_present_mode(std::span<const VkPresentModeKHR> modes);

// "IMMEDIATE", "MAILBOX", "FIFO" or "unknown".
std::string_view present_mode_name(VkPresentModeKHR mode);

// The surface's current extent, or 1280 x 720 clamped to its limits when the
// surface leaves the extent to the swapchain.
VkExtent2D swapchain_extent(const VkSurfaceCapabilitiesKHR& caps);

// False for a surface whose extent is 0 in either direction (a minimised
// window): no swapchain can be made for it, so there is no presentable surface.
bool surface_presentable(const VkSurfaceCapabilitiesKHR& caps);

// What the copy into the swapchain needs of its images, and how they are composed.
inline constexpr VkImageUsageFlags kSwapchainUsage =
    VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
inline constexpr VkCompositeAlphaFlagBitsKHR kSwapchainCompositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;

// True when the surface allows that usage and composition.
bool swapchain_supported(const VkSurfaceCapabilitiesKHR& caps);

// Three images, or the surface's minimum when that is 4 or more, capped by a
// non-zero maximum.
uint32_t swapchain_image_count(const VkSurfaceCapabilitiesKHR& caps);

}  // namespace hv
