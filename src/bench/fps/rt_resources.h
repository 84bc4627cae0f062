#pragma once
// The objects only the ray-traced scenes use, built once per resolution on
// a device with the ray-query and acceleration-structure extensions.

#include <expected>
#include <optional>
#include <string>

#include "bench/fps/gpu_objects.h"
#include "bench/fps/presenter.h"
#include "bench/fps/rt_scene.h"
#include "bench/fps/scene_context.h"
#include "bench/gpu/vk_builders.h"

namespace hv {

struct AccelerationStructure {
  vk::Buffer storage;
  vk::DeviceHandle<VkAccelerationStructureKHR> handle;
  VkDeviceAddress address = 0;
};

// Members in creation order, released in reverse.
struct RtResources {
  vk::Buffer vertex_buffer;
  vk::Buffer index_buffer;
  vk::Image storage_image;
  vk::Buffer uniform_buffer;
  vk::MemoryMapping uniform_mapping;
  AccelerationStructure blas;
  AccelerationStructure tlas;
  vk::DeviceHandle<VkDescriptorSetLayout> set_layout;
  vk::DeviceHandle<VkPipelineLayout> pipeline_layout;
  vk::DeviceHandle<VkDescriptorPool> descriptor_pool;
  VkDescriptorSet descriptor_set = VK_NULL_HANDLE;  // freed with the pool
  vk::DeviceHandle<VkPipeline> pipeline;
  uint32_t expected_triangles = kRtExpectedTriangles;
};

// Builds every object of the ray-traced scenes; the failure is the text that
// becomes the context's reason for not running them.
std::expected<RtResources, std::string> build_rt_resources(const SceneContext& ctx);

// Writes the uniform block and traces one frame off screen, or through the
// presenter when there is one (see `render_timed_frame`). The frame time in
// seconds, or none.
std::optional<double> render_rt_frame(const SceneContext& ctx, const RtResources& rt,
                                      std::optional<Presenter>& presenter, RtMode mode, uint32_t counter);

}  // namespace hv
