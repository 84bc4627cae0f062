/*
 * Builds what the ray-traced scenes need and traces them with a compute shader. build_rt_resources
 * uploads the geometry, makes the storage image and uniform block, builds a bottom and a top
 * acceleration structure, binds them in one descriptor set, creates the pipeline and moves the
 * image to the general layout. The stages store their results in RtResources, where later ones
 * read them, so the order matters. render_rt_frame then rewrites the uniform block and hands
 * record_trace to render_timed_frame. A failure in setup comes back as a readable reason, a failed
 * frame as none.
 */
#include "bench/fps/rt_resources.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "bench/fps/frame_timing.h"
#include "bench/fps/timed_frame.h"
#include "shaders/rt_reflection.h"

namespace hv {
namespace {

using Failure = std::unexpected<std::string>;

// The shader reads the geometry through storage bindings 3 and 4, while the builds read it as
// build input and name it by device address, so all three bits are needed.
constexpr VkBufferUsageFlags kGeometryUsage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                              VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT |
                                              VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;

// Extension commands can be null when the driver does not offer them. build_rt_resources asks here
// first, so the calls further down need no checks of their own.
bool has_structure_commands(const vk::DeviceFunctions& f) {
  return f.vkCreateAccelerationStructureKHR && f.vkDestroyAccelerationStructureKHR &&
         f.vkGetAccelerationStructureBuildSizesKHR && f.vkCmdBuildAccelerationStructuresKHR &&
         f.vkGetAccelerationStructureDeviceAddressKHR && f.vkGetBufferDeviceAddress;
}

// The buffer needs the device-address usage bit and its memory the matching allocation flag; the
// buffers passed here are created with both.
VkDeviceAddress buffer_address(const vk::Device& device, VkBuffer buffer) {
  VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
  info.buffer = buffer;
  return device.fns.vkGetBufferDeviceAddress(device.get(), &info);
}

VkDeviceSize scratch_alignment(const SceneContext& ctx) {
  VkPhysicalDeviceAccelerationStructurePropertiesKHR as_props{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_PROPERTIES_KHR};
  VkPhysicalDeviceProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
  props.pNext = &as_props;
  ctx.instance.fns.vkGetPhysicalDeviceProperties2(ctx.physical, &props);
  // A zero would make the remainder in build_structure a division by zero; with 1 that remainder
  // is 0 for any address.
  return as_props.minAccelerationStructureScratchOffsetAlignment == 0
             ? 1
             : as_props.minAccelerationStructureScratchOffsetAlignment;
}

// Sizes, allocates, creates and builds one structure from one geometry
// (steps shared by the bottom and top level); the scratch buffer lives only
// for the build.
std::expected<AccelerationStructure, std::string> build_structure(const SceneContext& ctx,
                                                                  VkAccelerationStructureTypeKHR type,
                                                                  const VkAccelerationStructureGeometryKHR& geometry,
                                                                  uint32_t primitives) {
  const vk::Device& device = ctx.device;
  const vk::DeviceFunctions& f = device.fns;
  // Filled in two rounds: type, flags and geometry are enough for the size query, and the
  // destination and scratch address are added once those exist. The build must use the same values
  // the sizes were computed for.
  VkAccelerationStructureBuildGeometryInfoKHR build{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
  build.type = type;
  build.flags = VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
  build.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
  build.geometryCount = 1;
  build.pGeometries = &geometry;
  VkAccelerationStructureBuildSizesInfoKHR sizes{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
  f.vkGetAccelerationStructureBuildSizesKHR(device.get(), VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &build,
                                            &primitives, &sizes);
  // A buffer of size zero is invalid in Vulkan, so this returns before the allocation.
  if (sizes.accelerationStructureSize == 0) return Failure("the accelerator could not size an acceleration structure");

  AccelerationStructure out;
  // The structure lives inside this buffer, which therefore has to outlive the handle.
  auto storage = vk::create_buffer(
      device, sizes.accelerationStructureSize,
      VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
      VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT);
  if (!storage) return Failure("the acceleration-structure buffer could not be allocated");
  out.storage = std::move(*storage);
  VkAccelerationStructureCreateInfoKHR create{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
  create.buffer = out.storage.get();
  create.offset = 0;
  create.size = sizes.accelerationStructureSize;
  create.type = type;
  VkAccelerationStructureKHR handle = VK_NULL_HANDLE;
  if (f.vkCreateAccelerationStructureKHR(device.get(), &create, nullptr, &handle) != VK_SUCCESS) {
    return Failure("the acceleration structure could not be created");
  }
  out.handle = vk::DeviceHandle<VkAccelerationStructureKHR>(device.get(), handle, f.vkDestroyAccelerationStructureKHR);

  const VkDeviceSize alignment = scratch_alignment(ctx);
  // The driver may ask for no scratch space, and 0 is raised to 1 byte because an empty buffer
  // cannot be created.
  auto scratch = vk::create_buffer(device, std::max<VkDeviceSize>(sizes.buildScratchSize, 1),
                                   VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                                   VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                   VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT);
  if (!scratch) return Failure("the acceleration-structure scratch buffer could not be allocated");
  const VkDeviceAddress scratch_address = buffer_address(device, scratch->get());
  // The address is used as it is, without rounding up, so it has to be aligned already: with an
  // alignment of 128, address 4224 passes and 4160, which leaves 64, is refused.
  if (scratch_address % alignment != 0) {
    return Failure("the driver returned a misaligned acceleration-structure scratch address");
  }

  build.dstAccelerationStructure = handle;
  build.scratchData.deviceAddress = scratch_address;
  const VkAccelerationStructureBuildRangeInfoKHR range{primitives, 0, 0, 0};
  const VkAccelerationStructureBuildRangeInfoKHR* ranges = &range;
  // Waiting for the build here is what lets scratch, and the local instance buffer in
  // build_structures, be destroyed afterwards.
  auto built = submit_one_shot(device, ctx.commands, [&](VkCommandBuffer cmd) {
    // The geometry uploads made themselves visible to the build; the top
    // level reads the bottom level another build wrote.
    constexpr VkPipelineStageFlags kBuild = VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
    memory_barrier(device, cmd, {kBuild, VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR},
                   {kBuild, VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR});
    f.vkCmdBuildAccelerationStructuresKHR(cmd, 1, &build, &ranges);
    // The build stage is a reader too because the top-level build follows the bottom-level one;
    // the compute stage is where the shader traces.
    memory_barrier(device, cmd, {kBuild, VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR},
                   {VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | kBuild, VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR});
  });
  if (!built) return Failure(built.error());

  VkAccelerationStructureDeviceAddressInfoKHR address{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR};
  address.accelerationStructure = handle;
  // For the bottom level this goes into the instance record; the top level is bound by its handle
  // instead.
  out.address = f.vkGetAccelerationStructureDeviceAddressKHR(device.get(), &address);
  return out;
}

std::expected<void, std::string> build_structures(const SceneContext& ctx, RtResources& rt) {
  VkAccelerationStructureGeometryKHR triangles{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
  triangles.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
  triangles.flags = VK_GEOMETRY_OPAQUE_BIT_KHR;
  auto& t = triangles.geometry.triangles;
  t.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
  t.vertexFormat = VK_FORMAT_R32G32B32_SFLOAT;
  t.vertexData.deviceAddress = buffer_address(ctx.device, rt.vertex_buffer.get());
  // Positions take 12 of the 16 bytes per vertex; the stride skips the other 4.
  t.vertexStride = 16;
  // This is the highest vertex index, not a count: 64 bytes hold 4 vertices and give 64 / 16 - 1 =
  // 3. Below 16 bytes the subtraction would wrap around, so 0 is used.
  t.maxVertex = rt.vertex_buffer.size < 16 ? 0 : static_cast<uint32_t>(rt.vertex_buffer.size / 16 - 1);
  t.indexType = VK_INDEX_TYPE_UINT32;
  t.indexData.deviceAddress = buffer_address(ctx.device, rt.index_buffer.get());
  // The count is a constant and not taken from the buffer, so the index buffer has to hold three
  // indices for each of these triangles.
  auto blas = build_structure(ctx, VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, triangles, kRtExpectedTriangles);
  if (!blas) return Failure(blas.error());
  rt.blas = std::move(*blas);

  // One instance of the bottom level, identity transform, visible to every ray.
  VkAccelerationStructureInstanceKHR instance{};
  instance.transform.matrix[0][0] = 1;
  instance.transform.matrix[1][1] = 1;
  instance.transform.matrix[2][2] = 1;
  instance.mask = 0xFF;
  // The top level refers to the bottom level by address, which exists only after the first build;
  // rt.blas has to stay alive as long as rays are traced through rt.tlas.
  instance.accelerationStructureReference = rt.blas.address;
  auto instances = vk::create_buffer(
      ctx.device, sizeof instance,
      VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
      VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT);
  if (!instances) return Failure("the acceleration-structure buffer could not be allocated");
  {
    // The inner scope ends the mapping before the build. The memory is host coherent, so the copy
    // needs no flush, and submitting the build makes it visible to the GPU.
    auto mapping = vk::map_buffer(ctx.device, *instances);
    if (!mapping) return Failure("the acceleration-structure buffer could not be allocated");
    std::memcpy(mapping->data(), &instance, sizeof instance);
  }
  VkAccelerationStructureGeometryKHR top{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
  top.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
  top.flags = VK_GEOMETRY_OPAQUE_BIT_KHR;
  top.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
  top.geometry.instances.arrayOfPointers = VK_FALSE;
  top.geometry.instances.data.deviceAddress = buffer_address(ctx.device, instances->get());
  // For a top level the primitive count is the number of instances. The instance buffer may go
  // afterwards, since a finished build no longer reads it.
  auto tlas = build_structure(ctx, VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, top, 1);
  if (!tlas) return Failure(tlas.error());
  rt.tlas = std::move(*tlas);
  return {};
}

std::expected<void, std::string> create_descriptors(const SceneContext& ctx, RtResources& rt) {
  const vk::Device& device = ctx.device;
  // The position in this list is the binding number the writes below use: image 0, uniform block
  // 1, structure 2, vertices 3, indices 4.
  const VkDescriptorType bindings[] = {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
                                       VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                       VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};
  auto set_layout = vk::create_set_layout(device, bindings, VK_SHADER_STAGE_COMPUTE_BIT);
  if (!set_layout) return Failure("the ray-tracing descriptor set layout was rejected");
  rt.set_layout = std::move(*set_layout);
  auto pipeline_layout = vk::create_pipeline_layout(device, rt.set_layout.get());
  if (!pipeline_layout) return Failure("the ray-tracing pipeline layout was rejected");
  rt.pipeline_layout = std::move(*pipeline_layout);
  auto pool = vk::create_descriptor_pool(device, bindings, 1);
  if (!pool) return Failure("the ray-tracing descriptor pool was rejected");
  rt.descriptor_pool = std::move(*pool);
  auto set = vk::allocate_descriptor_set(device, rt.descriptor_pool.get(), rt.set_layout.get());
  if (!set) return Failure("the ray-tracing descriptor set could not be allocated");
  rt.descriptor_set = *set;

  // Names the layout the image has when the shader runs, not now; build_rt_resources moves the
  // image there after this call.
  const VkDescriptorImageInfo image{VK_NULL_HANDLE, rt.storage_image.view.get(), VK_IMAGE_LAYOUT_GENERAL};
  const VkAccelerationStructureKHR tlas = rt.tlas.handle.get();
  VkWriteDescriptorSetAccelerationStructureKHR structure{
      VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
  structure.accelerationStructureCount = 1;
  structure.pAccelerationStructures = &tlas;
  VkWriteDescriptorSet writes[2]{};
  writes[0] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  writes[0].dstSet = rt.descriptor_set;
  writes[0].dstBinding = 0;
  writes[0].descriptorCount = 1;
  writes[0].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
  writes[0].pImageInfo = &image;
  writes[1] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  // A structure has no pointer field of its own in the write and travels through pNext; its count
  // has to match descriptorCount.
  writes[1].pNext = &structure;
  writes[1].dstSet = rt.descriptor_set;
  writes[1].dstBinding = 2;
  writes[1].descriptorCount = 1;
  writes[1].descriptorType = VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
  device.fns.vkUpdateDescriptorSets(device.get(), 2, writes, 0, nullptr);
  const vk::BufferBinding buffers[] = {
      {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, rt.uniform_buffer.get(), 0, sizeof(RtUniform)},
      {3, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, rt.vertex_buffer.get(), 0, VK_WHOLE_SIZE},
      {4, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, rt.index_buffer.get(), 0, VK_WHOLE_SIZE},
  };
  vk::write_buffer_descriptors(device, rt.descriptor_set, buffers);
  return {};
}

std::expected<vk::Buffer, std::string> upload_geometry(const SceneContext& ctx, std::span<const std::byte> bytes,
                                                       const char* allocation_failure) {
  // Read by the structure builds (which read their inputs as shader reads)
  // and by the shader through its storage-buffer bindings.
  const StageAccess readers{VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                            VK_ACCESS_SHADER_READ_BIT};
  auto buffer =
      upload_buffer(ctx.device, ctx.commands, bytes, kGeometryUsage, readers, VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT);
  if (buffer) return std::move(*buffer);
  // A failed submission keeps its own text, such as "submit one-shot command buffer:
  // VK_ERROR_DEVICE_LOST"; for a failed allocation the caller's sentence is used, which tells
  // vertices from indices.
  return Failure(buffer.error().kind == UploadFailure::Submission ? buffer.error().detail : allocation_failure);
}

// Copies the whole block through a mapping that stays open. The GPU reads the same memory, so this
// must not run while a frame that uses it is pending.
void write_rt_uniform(const RtResources& rt, RtMode mode, uint32_t counter) {
  const RtUniform block = rt_uniform(counter, mode);
  std::memcpy(rt.uniform_mapping.data(), &block, sizeof block);
}

void record_trace(const SceneContext& ctx, const RtResources& rt, VkCommandBuffer cmd) {
  const vk::DeviceFunctions& f = ctx.device.fns;
  const StageAccess shader_write{VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT};
  // Orders this frame's image writes after those of the frame before, which went to the same
  // image. No layout change is needed here, so a plain memory barrier is enough.
  memory_barrier(ctx.device, cmd, shader_write, shader_write);
  f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, rt.pipeline.get());
  f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, rt.pipeline_layout.get(), 0, 1, &rt.descriptor_set, 0,
                            nullptr);
  const DispatchGroups groups = rt_dispatch_groups(ctx.width, ctx.height);
  f.vkCmdDispatch(cmd, groups.x, groups.y, 1);
}

}  // namespace

std::expected<RtResources, std::string> build_rt_resources(const SceneContext& ctx) {
  const vk::Device& device = ctx.device;
  if (!has_structure_commands(device.fns)) {
    return Failure("the Vulkan driver did not provide the acceleration-structure commands");
  }
  RtResources rt;
  const RtGeometry geometry = rt_scene_geometry();
  // Checked before the upload because build_structures passes a fixed triangle count to the
  // driver. The division drops a remainder: 36 indices make 12 triangles, and so do 38.
  if (geometry.indices.size() / 3 != rt.expected_triangles) {
    return Failure(fmt::format("ray-tracing geometry built {} triangles, expected {}", geometry.indices.size() / 3,
                               rt.expected_triangles));
  }
  auto vertices = upload_geometry(ctx, std::as_bytes(std::span(geometry.vertices)),
                                  "the ray-tracing vertex buffer could not be allocated");
  if (!vertices) return Failure(vertices.error());
  rt.vertex_buffer = std::move(*vertices);
  auto indices = upload_geometry(ctx, std::as_bytes(std::span(geometry.indices)),
                                 "the ray-tracing index buffer could not be allocated");
  if (!indices) return Failure(indices.error());
  rt.index_buffer = std::move(*indices);

  VkFormatProperties format{};
  // Asked first so that a missing feature gets its own reason instead of showing up as a failed
  // image or view.
  ctx.instance.fns.vkGetPhysicalDeviceFormatProperties(ctx.physical, VK_FORMAT_R8G8B8A8_UNORM, &format);
  if (!(format.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT)) {
    return Failure("this GPU cannot write an R8G8B8A8_UNORM storage image");
  }
  auto image = vk::create_image_2d_without_view(device, ctx.width, ctx.height, VK_FORMAT_R8G8B8A8_UNORM,
                                                VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
  if (!image) return Failure("the ray-tracing storage image could not be allocated");
  rt.storage_image = std::move(*image);
  if (!vk::create_image_view(device, rt.storage_image, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT)) {
    return Failure("the ray-tracing storage image view could not be created");
  }

  auto uniform = vk::create_buffer(device, sizeof(RtUniform), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                                   VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  if (!uniform) return Failure("the ray-tracing uniform buffer could not be allocated");
  rt.uniform_buffer = std::move(*uniform);
  auto mapping = vk::map_buffer(device, rt.uniform_buffer);
  if (!mapping) return Failure("the ray-tracing uniform buffer could not be mapped");
  // Kept mapped with the resources, as write_rt_uniform copies through it for each frame.
  rt.uniform_mapping = std::move(*mapping);
  write_rt_uniform(rt, RtMode::Reflections, 0);

  // The descriptors take the handle of the finished top level, and the pipeline takes the layout
  // made with the descriptors, which fixes the order of these steps.
  if (auto built = build_structures(ctx, rt); !built) return Failure(built.error());
  if (auto described = create_descriptors(ctx, rt); !described) return Failure(described.error());
  auto pipeline =
      vk::create_compute_pipeline(device, shaders::rt_reflection(), rt.pipeline_layout.get(), "rt_reflection");
  if (!pipeline) return Failure("the ray-tracing compute pipeline was rejected");
  rt.pipeline = std::move(*pipeline);

  // Coming from the undefined layout discards the contents, and nothing has been traced yet that
  // could be lost; that is also why there is no earlier access to wait for. The first frame relies
  // on the general layout set here.
  auto moved = submit_one_shot(device, ctx.commands, [&](VkCommandBuffer cmd) {
    image_barrier(device, cmd, rt.storage_image.get(), VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, 0,
                  VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
  });
  if (!moved) return Failure(moved.error());
  return rt;
}

std::optional<double> render_rt_frame(const SceneContext& ctx, const RtResources& rt,
                                      std::optional<Presenter>& presenter, RtMode mode, uint32_t counter) {
  // The clock starts ahead of the uniform write, so that write is part of the frame time.
  const double start = now_seconds();
  write_rt_uniform(rt, mode, counter);
  // The swapchain image is first touched by the copy, so waiting for it at the transfer stage lets
  // the trace run before it is available. The layout and last write describe the storage image as
  // record_trace leaves it.
  const FrameWork work{
      .record = [&](VkCommandBuffer cmd) { record_trace(ctx, rt, cmd); },
      .image = rt.storage_image.get(),
      .layout = VK_IMAGE_LAYOUT_GENERAL,
      .written_by = {VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT},
      .acquire_wait_stage = VK_PIPELINE_STAGE_TRANSFER_BIT,
      .stop_line = "ray-traced FPS presentation stopped; the remaining frames render off screen",
  };
  return render_timed_frame(ctx, presenter, work, start);
}

}  // namespace hv
