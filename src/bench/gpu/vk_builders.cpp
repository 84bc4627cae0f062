#include "bench/gpu/vk_builders.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace hv::vk {
namespace {

// The first word of every SPIR-V module. Code stored in the other byte order reads as a different
// value and is turned away.
constexpr uint32_t kSpirvMagic = 0x07230203;

// Copies because a byte span may start at any address, while Vulkan reads the code through a
// uint32_t pointer. Only whole words are taken: 10 bytes give 2 words.
std::vector<uint32_t> spirv_words_from(std::span<const std::byte> bytes) {
  std::vector<uint32_t> words(bytes.size() / 4);
  if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

}  // namespace

// Returns the first type i whose bit is set in type_bits and that has all the required flags;
// extra flags do not matter. With type_bits 0b110, type 0 is skipped even if its flags fit. Taking
// the first match follows Vulkan's ordering of memory types.
std::optional<uint32_t> find_memory_type(const VkPhysicalDeviceMemoryProperties& memory, uint32_t type_bits,
                                         VkMemoryPropertyFlags required) {
  // VK_MAX_MEMORY_TYPES is 32, so the clamp keeps both the array index and the shift in range.
  const uint32_t count = std::min<uint32_t>(memory.memoryTypeCount, VK_MAX_MEMORY_TYPES);
  for (uint32_t i = 0; i < count; ++i) {
    if ((type_bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & required) == required) return i;
  }
  return std::nullopt;
}

std::optional<Buffer> create_buffer(const Device& device, VkDeviceSize size, VkBufferUsageFlags usage,
                                    VkMemoryPropertyFlags memory_flags, VkMemoryAllocateFlags allocate_flags) {
  return create_buffer_with(
      device, size, usage,
      [&](const VkMemoryRequirements& req) {
        return find_memory_type(device.memory_properties, req.memoryTypeBits, memory_flags);
      },
      allocate_flags);
}

std::optional<Buffer> create_buffer_with(const Device& device, VkDeviceSize size, VkBufferUsageFlags usage,
                                         const MemoryTypeChooser& choose, VkMemoryAllocateFlags allocate_flags) {
  const DeviceFunctions& f = device.fns;
  Buffer out;
  out.size = size;

  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkBuffer buffer = VK_NULL_HANDLE;
  if (size == 0 || f.vkCreateBuffer(device.get(), &info, nullptr, &buffer) != VK_SUCCESS) return std::nullopt;
  out.buffer = DeviceHandle<VkBuffer>(device.get(), buffer, f.vkDestroyBuffer);

  VkMemoryRequirements req{};
  f.vkGetBufferMemoryRequirements(device.get(), buffer, &req);
  std::optional<uint32_t> type = choose(req);
  if (!type) return std::nullopt;

  VkMemoryAllocateFlagsInfo flags_info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
  flags_info.flags = allocate_flags;
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  alloc.pNext = allocate_flags ? &flags_info : nullptr;
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = *type;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  if (f.vkAllocateMemory(device.get(), &alloc, nullptr, &memory) != VK_SUCCESS) return std::nullopt;
  out.memory = DeviceHandle<VkDeviceMemory>(device.get(), memory, f.vkFreeMemory);

  if (f.vkBindBufferMemory(device.get(), buffer, memory, 0) != VK_SUCCESS) return std::nullopt;
  return out;
}

// Device-local memory need not be visible to the host, so contents normally arrive through a GPU
// command such as a fill or a copy.
std::optional<Buffer> create_device_buffer(const Device& device, VkDeviceSize size, VkBufferUsageFlags usage) {
  return create_buffer(device, size, usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
}

// Host-coherent memory makes writes through a mapping available without vkFlushMappedMemoryRanges;
// create_uniform_buffer depends on that.
std::optional<Buffer> create_host_buffer(const Device& device, VkDeviceSize size, VkBufferUsageFlags usage) {
  return create_buffer(device, size, usage, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
}

// Four 4-byte words make the 16 bytes. They are copied in before the buffer is returned, so the
// caller gets one ready to bind.
std::optional<Buffer> create_uniform_buffer(const Device& device, const std::array<uint32_t, 4>& words) {
  std::optional<Buffer> buffer = create_host_buffer(device, 16, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
  if (!buffer) return std::nullopt;
  std::optional<MemoryMapping> mapping = map_buffer(device, *buffer);
  if (!mapping) return std::nullopt;
  std::memcpy(mapping->data(), words.data(), 16);
  return buffer;
}

// The buffer needs host-visible memory, as from create_host_buffer. The mapping keeps the raw
// memory handle, so the buffer has to outlive it, and Vulkan does not allow the same memory to be
// mapped twice at once.
std::optional<MemoryMapping> map_buffer(const Device& device, const Buffer& buffer) {
  void* data = nullptr;
  if (device.fns.vkMapMemory(device.get(), buffer.memory.get(), 0, VK_WHOLE_SIZE, 0, &data) != VK_SUCCESS || !data) {
    return std::nullopt;
  }
  return MemoryMapping(device.get(), buffer.memory.get(), data, device.fns.vkUnmapMemory);
}

std::optional<Image> create_image_2d(const Device& device, uint32_t width, uint32_t height, VkFormat format,
                                     VkImageUsageFlags usage, VkImageAspectFlags aspect) {
  std::optional<Image> out = create_image_2d_without_view(device, width, height, format, usage);
  // If the view fails, the image and its memory are released with out.
  if (!out || !create_image_view(device, *out, format, aspect)) return std::nullopt;
  return out;
}

// Follows the same steps as create_buffer, always with device-local memory. It suits images that
// are only copied or cleared, which need no view.
std::optional<Image> create_image_2d_without_view(const Device& device, uint32_t width, uint32_t height,
                                                  VkFormat format, VkImageUsageFlags usage) {
  const DeviceFunctions& f = device.fns;
  Image out;
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {width, height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // The contents start undefined, and a layout transition is needed before the image is first
  // used.
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkImage image = VK_NULL_HANDLE;
  if (width == 0 || height == 0 || f.vkCreateImage(device.get(), &info, nullptr, &image) != VK_SUCCESS) {
    return std::nullopt;
  }
  out.image = DeviceHandle<VkImage>(device.get(), image, f.vkDestroyImage);

  VkMemoryRequirements req{};
  f.vkGetImageMemoryRequirements(device.get(), image, &req);
  std::optional<uint32_t> type =
      find_memory_type(device.memory_properties, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (!type) return std::nullopt;
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = *type;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  if (f.vkAllocateMemory(device.get(), &alloc, nullptr, &memory) != VK_SUCCESS) return std::nullopt;
  out.memory = DeviceHandle<VkDeviceMemory>(device.get(), memory, f.vkFreeMemory);
  if (f.vkBindImageMemory(device.get(), image, memory, 0) != VK_SUCCESS) return std::nullopt;
  return out;
}

// The view is stored in the image passed in, so both share one owner. The usage flags given at
// creation must include one that permits views.
bool create_image_view(const Device& device, Image& image, VkFormat format, VkImageAspectFlags aspect) {
  const DeviceFunctions& f = device.fns;
  VkImageViewCreateInfo view_info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  view_info.image = image.get();
  view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view_info.format = format;
  view_info.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                          VK_COMPONENT_SWIZZLE_IDENTITY};
  // Mip level 0 and array layer 0, one of each, which is all that create_image_2d_without_view
  // creates.
  view_info.subresourceRange = {aspect, 0, 1, 0, 1};
  VkImageView view = VK_NULL_HANDLE;
  if (f.vkCreateImageView(device.get(), &view_info, nullptr, &view) != VK_SUCCESS) return false;
  image.view = DeviceHandle<VkImageView>(device.get(), view, f.vkDestroyImageView);
  return true;
}

// The index in the span becomes the binding number, so four types give bindings 0 to 3 without
// gaps, with one descriptor each.
std::optional<DeviceHandle<VkDescriptorSetLayout>> create_set_layout(const Device& device,
                                                                     std::span<const VkDescriptorType> bindings,
                                                                     VkShaderStageFlags stages) {
  std::vector<VkDescriptorSetLayoutBinding> list;
  for (size_t i = 0; i < bindings.size(); ++i) {
    VkDescriptorSetLayoutBinding b{};
    b.binding = uint32_t(i);
    b.descriptorType = bindings[i];
    b.descriptorCount = 1;
    b.stageFlags = stages;
    list.push_back(b);
  }
  VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  info.bindingCount = uint32_t(list.size());
  info.pBindings = list.data();
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  if (device.fns.vkCreateDescriptorSetLayout(device.get(), &info, nullptr, &layout) != VK_SUCCESS) return std::nullopt;
  return DeviceHandle<VkDescriptorSetLayout>(device.get(), layout, device.fns.vkDestroyDescriptorSetLayout);
}

// The layout has one descriptor set and no push constant range, so kernels built on it take their
// parameters from buffers.
std::optional<DeviceHandle<VkPipelineLayout>> create_pipeline_layout(const Device& device,
                                                                     VkDescriptorSetLayout set_layout) {
  VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  info.setLayoutCount = 1;
  info.pSetLayouts = &set_layout;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  if (device.fns.vkCreatePipelineLayout(device.get(), &info, nullptr, &layout) != VK_SUCCESS) return std::nullopt;
  return DeviceHandle<VkPipelineLayout>(device.get(), layout, device.fns.vkDestroyPipelineLayout);
}

// Adds up the descriptors per type across all sets. Three storage buffers and one uniform buffer
// with sets = 2 give pool sizes of 6 and 2. No flag for freeing single sets is given, so sets
// return to the pool only when it is reset or destroyed.
std::optional<DeviceHandle<VkDescriptorPool>> create_descriptor_pool(const Device& device,
                                                                     std::span<const VkDescriptorType> bindings,
                                                                     uint32_t sets) {
  std::map<VkDescriptorType, uint32_t> counts;
  for (VkDescriptorType t : bindings) counts[t] += sets;
  std::vector<VkDescriptorPoolSize> sizes;
  for (const auto& [type, count] : counts) sizes.push_back({type, count});
  VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  info.maxSets = sets;
  info.poolSizeCount = uint32_t(sizes.size());
  info.pPoolSizes = sizes.data();
  VkDescriptorPool pool = VK_NULL_HANDLE;
  // Vulkan requires maxSets above zero, so a request for no sets fails here.
  if (sets == 0 || device.fns.vkCreateDescriptorPool(device.get(), &info, nullptr, &pool) != VK_SUCCESS) {
    return std::nullopt;
  }
  return DeviceHandle<VkDescriptorPool>(device.get(), pool, device.fns.vkDestroyDescriptorPool);
}

// The handle comes back unwrapped because the pool owns the set; it becomes invalid when the pool
// is destroyed.
std::optional<VkDescriptorSet> allocate_descriptor_set(const Device& device, VkDescriptorPool pool,
                                                       VkDescriptorSetLayout layout) {
  VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  info.descriptorPool = pool;
  info.descriptorSetCount = 1;
  info.pSetLayouts = &layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (device.fns.vkAllocateDescriptorSets(device.get(), &info, &set) != VK_SUCCESS) return std::nullopt;
  return set;
}

void write_buffer_descriptors(const Device& device, VkDescriptorSet set, std::span<const BufferBinding> bindings) {
  // Both vectors get their full size up front because each write stores the address of its entry
  // in infos. Growing infos in the loop could move the entries and leave those addresses dangling.
  std::vector<VkDescriptorBufferInfo> infos(bindings.size());
  std::vector<VkWriteDescriptorSet> writes(bindings.size());
  for (size_t i = 0; i < bindings.size(); ++i) {
    infos[i] = {bindings[i].buffer, bindings[i].offset, bindings[i].range};
    VkWriteDescriptorSet& w = writes[i];
    w = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstSet = set;
    w.dstBinding = bindings[i].binding;
    w.descriptorCount = 1;
    w.descriptorType = bindings[i].type;
    w.pBufferInfo = &infos[i];
  }
  // Must not run while a submitted command buffer still uses the set. The buffers have to stay
  // alive for as long as dispatches use it.
  device.fns.vkUpdateDescriptorSets(device.get(), uint32_t(writes.size()), writes.data(), 0, nullptr);
}

std::optional<DeviceHandle<VkShaderModule>> create_shader_module(const Device& device,
                                                                 std::span<const std::byte> spirv) {
  const std::vector<uint32_t> words = spirv_words_from(spirv);
  // Empty input is tested first, so words[0] is read only when it exists.
  if (words.empty() || words[0] != kSpirvMagic) return std::nullopt;
  VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  info.codeSize = words.size() * 4;
  info.pCode = words.data();
  VkShaderModule module = VK_NULL_HANDLE;
  if (device.fns.vkCreateShaderModule(device.get(), &info, nullptr, &module) != VK_SUCCESS) return std::nullopt;
  return DeviceHandle<VkShaderModule>(device.get(), module, device.fns.vkDestroyShaderModule);
}

std::optional<DeviceHandle<VkPipeline>> create_compute_pipeline(const Device& device,
                                                                std::span<const std::byte> spirv,
                                                                VkPipelineLayout layout, const char* entry,
                                                                VkPipelineCreateFlags flags) {
  std::optional<DeviceHandle<VkShaderModule>> module = create_shader_module(device, spirv);
  if (!module) return std::nullopt;
  VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
  info.flags = flags;
  info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = module->get();
  info.stage.pName = entry;
  info.layout = layout;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkResult r = device.fns.vkCreateComputePipelines(device.get(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
  if (r != VK_SUCCESS || pipeline == VK_NULL_HANDLE) return std::nullopt;  // the module goes either way
  return DeviceHandle<VkPipeline>(device.get(), pipeline, device.fns.vkDestroyPipeline);
}

std::optional<DeviceHandle<VkPipeline>> create_compute_pipeline(const Device& device,
                                                                std::span<const uint32_t> spirv_words,
                                                                VkPipelineLayout layout, const char* entry,
                                                                VkPipelineCreateFlags flags) {
  return create_compute_pipeline(device, std::as_bytes(spirv_words), layout, entry, flags);
}

std::expected<ComputeKernel, KernelStep> build_compute_kernel(const Device& device,
                                                              std::span<const uint32_t> spirv_words,
                                                              std::span<const VkDescriptorType> bindings,
                                                              uint32_t set_count, VkPipelineCreateFlags pipeline_flags) {
  ComputeKernel k;
  auto set_layout = create_set_layout(device, bindings);
  if (!set_layout) return std::unexpected(KernelStep::SetLayout);
  k.set_layout = std::move(*set_layout);
  auto pipeline_layout = create_pipeline_layout(device, k.set_layout.get());
  if (!pipeline_layout) return std::unexpected(KernelStep::PipelineLayout);
  k.pipeline_layout = std::move(*pipeline_layout);
  auto pipeline = create_compute_pipeline(device, spirv_words, k.pipeline_layout.get(), "main", pipeline_flags);
  if (!pipeline) return std::unexpected(KernelStep::Pipeline);
  k.pipeline = std::move(*pipeline);
  auto pool = create_descriptor_pool(device, bindings, set_count);
  if (!pool) return std::unexpected(KernelStep::Pool);
  k.pool = std::move(*pool);
  for (uint32_t i = 0; i < set_count; ++i) {
    std::optional<VkDescriptorSet> set = allocate_descriptor_set(device, k.pool.get(), k.set_layout.get());
    if (!set) return std::unexpected(KernelStep::Set);
    k.sets.push_back(*set);
  }
  return k;
}

}  // namespace hv::vk
