#pragma once
// What one resolution's rasterised scenes render with: a fresh instance and
// device, the off-screen colour and depth targets, the per-frame uniform
// block and the scenes' vertex data. Created, used and released within that
// resolution's turn; the ray-tracing resources and the presentation window
// made on it are owned beside it, by the resolution loop.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/fps/fps_config.h"
#include "bench/fps/gpu_objects.h"
#include "bench/gpu/vk_builders.h"
#include "bench/gpu/vk_device.h"
#include "bench/gpu/vk_instance.h"
#include "bench/gpu/vk_loader.h"

namespace hv {

inline constexpr VkFormat kSceneColourFormat = VK_FORMAT_B8G8R8A8_UNORM;
// The depth formats the scenes render with, in order of preference: not
// every device can make a depth attachment of D32_SFLOAT, while every device
// can of D16_UNORM.
inline constexpr std::array<VkFormat, 3> kSceneDepthFormats = {VK_FORMAT_D32_SFLOAT, VK_FORMAT_X8_D24_UNORM_PACK32,
                                                               VK_FORMAT_D16_UNORM};

// The first of those whose optimal-tiling features include a depth-stencil
// attachment; none when no format qualifies.
std::optional<VkFormat> choose_depth_format(const std::function<VkFormatFeatureFlags(VkFormat)>& optimal_features);
inline constexpr VkDeviceSize kSceneUniformBytes = 80;

// Members in creation order: released in reverse, after `idle` (last) has
// waited for the device. Device objects are used through the const context;
// only opening it changes it.
struct SceneContext {
  vk::Loader loader;
  vk::Instance instance;
  bool instance_can_present = false;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  std::string device_name;
  uint32_t graphics_family = 0;
  VkFormat depth_format = kSceneDepthFormats[0];
  vk::Device device;
  bool device_can_present = false;  // the swapchain extension is enabled
  vk::CommandSlot commands;
  vk::DeviceHandle<VkRenderPass> render_pass;
  vk::Image colour;
  vk::Image depth;
  vk::DeviceHandle<VkFramebuffer> framebuffer;
  vk::Buffer uniform_buffer;
  vk::MemoryMapping uniform_mapping;
  vk::DeviceHandle<VkDescriptorSetLayout> set_layout;
  vk::DeviceHandle<VkPipelineLayout> pipeline_layout;
  vk::DeviceHandle<VkDescriptorPool> descriptor_pool;
  VkDescriptorSet descriptor_set = VK_NULL_HANDLE;  // freed with the pool
  vk::Buffer cube_mesh;
  vk::Buffer instancing_instances;
  vk::Buffer lighting_instances;
  vk::Buffer particle_instances;
  uint32_t instancing_count = 0;  // records in each instance buffer
  uint32_t lighting_count = 0;
  uint32_t particle_count = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::optional<std::string> rt_unavailable_reason;  // why the device cannot trace rays
  IdleOnRelease idle;

  bool ray_tracing_wanted() const { return !rt_unavailable_reason.has_value(); }
};

inline constexpr const char* kRtMissingExtensions =
    "this Vulkan device does not expose VK_KHR_acceleration_structure and VK_KHR_ray_query";
inline constexpr const char* kRtMissingFeatures =
    "this GPU or driver does not expose the Vulkan ray-query, acceleration-structure and buffer-device-address "
    "features";
inline constexpr const char* kRtRejected = "the Vulkan driver rejected the ray-query device extensions or features";

// None when there is no loader, no device with a graphics queue family
// (HV_GPU_INDEX included) or any object cannot be created or filled. With
// `present`, the instance and device carry the surface and swapchain
// extensions when the driver allows it.
std::optional<SceneContext> open_scene_context(const FpsResolution& resolution, bool present, const FpsConfig& config);

// Why a resolution's scenes cannot run when its context does not open:
// "the 1920x1080 Vulkan render target could not be created".
std::string render_target_refused_text(const FpsResolution& resolution);

// Writes the per-frame uniform block: view_proj, time, three zeros.
void write_scene_uniform(const SceneContext& ctx, const std::array<float, 16>& view_proj, float time);

}  // namespace hv
