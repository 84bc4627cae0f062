#pragma once
// Small builders for the Vulkan objects the kernels and scenes use. Each
// returns an owner (or none on any failure) so that measurement code reads as
// its algorithm, not as Vulkan boilerplate.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "bench/gpu/vk_device.h"

namespace hv::vk {

// The lowest memory type allowed by `type_bits` whose flags contain all of `required`.
std::optional<uint32_t> find_memory_type(const VkPhysicalDeviceMemoryProperties& memory, uint32_t type_bits,
                                         VkMemoryPropertyFlags required);

// A buffer bound at offset 0 to an allocation of its own. The memory is
// declared after the buffer, so it is freed first and the buffer destroyed
// after it, in reverse order of creation.
struct Buffer {
  DeviceHandle<VkBuffer> buffer;
  DeviceHandle<VkDeviceMemory> memory;
  VkDeviceSize size = 0;

  VkBuffer get() const { return buffer.get(); }
};

// Exclusive sharing; memory from the first type with `memory_flags`.
// `allocate_flags` go into VkMemoryAllocateFlagsInfo when not 0 (for example
// VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT).
std::optional<Buffer> create_buffer(const Device& device, VkDeviceSize size, VkBufferUsageFlags usage,
                                    VkMemoryPropertyFlags memory_flags, VkMemoryAllocateFlags allocate_flags = 0);
// The same with the memory type chosen from the buffer's requirements; none
// when `choose` gives none.
using MemoryTypeChooser = std::function<std::optional<uint32_t>(const VkMemoryRequirements&)>;
std::optional<Buffer> create_buffer_with(const Device& device, VkDeviceSize size, VkBufferUsageFlags usage,
                                         const MemoryTypeChooser& choose, VkMemoryAllocateFlags allocate_flags = 0);
// Device-local memory.
std::optional<Buffer> create_device_buffer(const Device& device, VkDeviceSize size, VkBufferUsageFlags usage);
// Host-visible, host-coherent memory (staging, host transfer).
std::optional<Buffer> create_host_buffer(const Device& device, VkDeviceSize size, VkBufferUsageFlags usage);
// A 16-byte uniform parameter block holding the four words, in host-visible,
// host-coherent memory (written through a mapping that is released at once).
std::optional<Buffer> create_uniform_buffer(const Device& device, const std::array<uint32_t, 4>& words);

// Maps the whole allocation of a host-visible buffer.
std::optional<MemoryMapping> map_buffer(const Device& device, const Buffer& buffer);

// A 2-D image (one mip level, one layer, one sample, optimal tiling,
// exclusive, initial layout undefined) bound to its own device-local
// allocation, with a 2-D view of the given aspect and identity swizzle.
struct Image {
  DeviceHandle<VkImage> image;
  DeviceHandle<VkDeviceMemory> memory;
  DeviceHandle<VkImageView> view;
  VkImage get() const { return image.get(); }
};
std::optional<Image> create_image_2d(const Device& device, uint32_t width, uint32_t height, VkFormat format,
                                     VkImageUsageFlags usage, VkImageAspectFlags aspect);
// The same in two steps, for callers that word the two failures apart: the
// bound image, then its view.
std::optional<Image> create_image_2d_without_view(const Device& device, uint32_t width, uint32_t height,
                                                  VkFormat format, VkImageUsageFlags usage);
bool create_image_view(const Device& device, Image& image, VkFormat format, VkImageAspectFlags aspect);

// One descriptor per binding, bindings numbered from 0 in the given order.
std::optional<DeviceHandle<VkDescriptorSetLayout>> create_set_layout(
    const Device& device, std::span<const VkDescriptorType> bindings,
    VkShaderStageFlags stages = VK_SHADER_STAGE_COMPUTE_BIT);
// One set layout, no push constants.
std::optional<DeviceHandle<VkPipelineLayout>> create_pipeline_layout(const Device& device,
                                                                     VkDescriptorSetLayout set_layout);
// Room for `sets` sets of the given bindings.
std::optional<DeviceHandle<VkDescriptorPool>> create_descriptor_pool(const Device& device,
                                                                     std::span<const VkDescriptorType> bindings,
                                                                     uint32_t sets);
std::optional<VkDescriptorSet> allocate_descriptor_set(const Device& device, VkDescriptorPool pool,
                                                       VkDescriptorSetLayout layout);

struct BufferBinding {
  uint32_t binding = 0;
  VkDescriptorType type = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  VkDeviceSize range = 0;
};
void write_buffer_descriptors(const Device& device, VkDescriptorSet set, std::span<const BufferBinding> bindings);

// A compute pipeline from SPIR-V bytes (copied into 32-bit words, the length
// truncated to a multiple of 4; the first word must be the SPIR-V magic
// number). The shader module is destroyed whether or not the pipeline was made.
// `flags` such as VK_PIPELINE_CREATE_DISPATCH_BASE_BIT go into the create info.
std::optional<DeviceHandle<VkPipeline>> create_compute_pipeline(const Device& device,
                                                                std::span<const std::byte> spirv,
                                                                VkPipelineLayout layout, const char* entry = "main",
                                                                VkPipelineCreateFlags flags = 0);
std::optional<DeviceHandle<VkPipeline>> create_compute_pipeline(const Device& device,
                                                                std::span<const uint32_t> spirv_words,
                                                                VkPipelineLayout layout, const char* entry = "main",
                                                                VkPipelineCreateFlags flags = 0);

// A shader module for graphics pipelines, under the same SPIR-V checks.
std::optional<DeviceHandle<VkShaderModule>> create_shader_module(const Device& device,
                                                                 std::span<const std::byte> spirv);

// The objects one compute kernel needs, in creation order.
struct ComputeKernel {
  DeviceHandle<VkDescriptorSetLayout> set_layout;
  DeviceHandle<VkPipelineLayout> pipeline_layout;
  DeviceHandle<VkPipeline> pipeline;
  DeviceHandle<VkDescriptorPool> pool;
  std::vector<VkDescriptorSet> sets;  // freed with the pool
};

// Which step of `build_compute_kernel` failed, so that callers can word it.
enum class KernelStep { SetLayout, PipelineLayout, Pipeline, Pool, Set };

// Set layout, pipeline layout, pipeline ("main"), a pool for `set_count`
// sets, and the sets, in this order; `pipeline_flags` as for
// create_compute_pipeline.
std::expected<ComputeKernel, KernelStep> build_compute_kernel(const Device& device,
                                                              std::span<const uint32_t> spirv_words,
                                                              std::span<const VkDescriptorType> bindings,
                                                              uint32_t set_count = 1,
                                                              VkPipelineCreateFlags pipeline_flags = 0);

}  // namespace hv::vk
