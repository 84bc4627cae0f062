#include "bench/fps/scene_context.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "bench/fps/scene_geometry.h"
#include "bench/gpu/device_selection.h"
#include "core/diagnostics.h"
#include "platform/scene_window.h"

namespace hv {
namespace {

constexpr const char* kAccelerationStructureExt = VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME;
constexpr const char* kRayQueryExt = VK_KHR_RAY_QUERY_EXTENSION_NAME;
constexpr const char* kDeferredHostOperationsExt = VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME;

// Names the device's extensions minus those the configuration hides. Hiding one therefore has the
// same effect as a driver that lacks it: with VK_KHR_ray_query hidden, ray_tracing_gap reports
// missing extensions. A failed enumeration gives an empty list, which leads to a plain device
// without swapchain or ray tracing, not to an error.
std::vector<std::string> device_extensions(const SceneContext& ctx, const FpsConfig& config) {
  const auto props = vk::enumerate<VkExtensionProperties>([&](uint32_t* count, VkExtensionProperties* out) {
    return ctx.instance.fns.vkEnumerateDeviceExtensionProperties(ctx.physical, nullptr, count, out);
  });
  if (!props) return {};
  std::vector<std::string> names;
  for (const auto& p : *props) {
    std::string name(p.extensionName, strnlen(p.extensionName, VK_MAX_EXTENSION_NAME_SIZE));
    const auto& hidden = config.hidden_device_extensions;
    if (std::find(hidden.begin(), hidden.end(), name) == hidden.end()) names.push_back(std::move(name));
  }
  return names;
}

bool listed(const std::vector<std::string>& names, const char* name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The three feature structures of ray tracing, chained ray query first.
struct RayTracingFeatures {
  VkPhysicalDeviceBufferDeviceAddressFeatures address{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES};
  VkPhysicalDeviceAccelerationStructureFeaturesKHR structure{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
  VkPhysicalDeviceRayQueryFeaturesKHR query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR};

  RayTracingFeatures() {
    query.pNext = &structure;
    structure.pNext = &address;
  }
  // The pNext links hold addresses of this object's own members, so a copy would still point into
  // the original. Deleting the copy operations also keeps the compiler from supplying moves.
  RayTracingFeatures(const RayTracingFeatures&) = delete;
  RayTracingFeatures& operator=(const RayTracingFeatures&) = delete;
};

// Why the device cannot trace rays, or none when it can.
std::optional<std::string> ray_tracing_gap(const SceneContext& ctx, const std::vector<std::string>& extensions) {
  // Names are checked before features to keep the two reasons apart: a driver without the
  // extensions would not fill in their structures, and the device would seem to lack only the
  // features.
  if (!listed(extensions, kAccelerationStructureExt) || !listed(extensions, kRayQueryExt)) {
    return kRtMissingExtensions;
  }
  // Everything except the type tags and chain links starts at zero, so a flag the driver does not
  // write reads as unsupported.
  RayTracingFeatures supported;
  VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  features.pNext = &supported.query;
  ctx.instance.fns.vkGetPhysicalDeviceFeatures2(ctx.physical, &features);
  if (!supported.address.bufferDeviceAddress || !supported.structure.accelerationStructure ||
      !supported.query.rayQuery) {
    return kRtMissingFeatures;
  }
  return std::nullopt;
}

// The ray-tracing device first when wanted; then without its extensions;
// then, when that list was not empty, with no extensions at all.
bool create_scene_device(SceneContext& ctx, const std::vector<std::string>& extensions) {
  // The device's swapchain extension depends on the instance's surface extension, so both levels
  // must agree before it is requested.
  const bool swapchain = ctx.instance_can_present && listed(extensions, VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  std::vector<const char*> base;
  if (swapchain) base.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);

  if (ctx.ray_tracing_wanted()) {
    std::vector<const char*> with_rt = base;
    with_rt.push_back(kAccelerationStructureExt);
    with_rt.push_back(kRayQueryExt);
    // Acceleration structures depend on this extension in Vulkan. It is requested only when
    // listed, since naming an absent extension makes device creation fail.
    if (listed(extensions, kDeferredHostOperationsExt)) with_rt.push_back(kDeferredHostOperationsExt);
    // Enabling an extension does not switch on its features; they must also be requested through
    // the chain. The object has to stay alive until create_device returns, because the options
    // only point at it.
    RayTracingFeatures enabled;
    enabled.query.rayQuery = VK_TRUE;
    enabled.structure.accelerationStructure = VK_TRUE;
    enabled.address.bufferDeviceAddress = VK_TRUE;
    auto device = vk::create_device(
        ctx.instance, ctx.physical,
        vk::DeviceOptions{.queue_family = ctx.graphics_family, .extensions = with_rt, .next = &enabled.query});
    if (device) {
      ctx.device = std::move(*device);
      ctx.device_can_present = swapchain;
      return true;
    }
    // Falls through to the plain device and leaves the reason for callers to read. The base list
    // was copied, not extended, so it still holds the swapchain extension at most.
    ctx.rt_unavailable_reason = kRtRejected;
  }
  auto device = vk::create_device(ctx.instance, ctx.physical,
                                  vk::DeviceOptions{.queue_family = ctx.graphics_family, .extensions = base});
  if (device) {
    ctx.device = std::move(*device);
    ctx.device_can_present = swapchain;
    return true;
  }
  // With an empty list the attempt above already asked for no extensions, so another try would
  // repeat the same request.
  if (base.empty()) return false;
  device = vk::create_device(ctx.instance, ctx.physical, vk::DeviceOptions{.queue_family = ctx.graphics_family});
  if (!device) return false;
  ctx.device = std::move(*device);
  // This device was made without the swapchain extension, so it cannot present even when the
  // swapchain flag is true.
  ctx.device_can_present = false;
  return true;
}

std::optional<vk::DeviceHandle<VkRenderPass>> create_scene_render_pass(const vk::Device& device,
                                                                       VkFormat depth_format) {
  VkAttachmentDescription attachments[2]{};
  attachments[0].format = kSceneColourFormat;
  attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
  attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  attachments[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  attachments[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  attachments[1].format = depth_format;
  attachments[1].samples = VK_SAMPLE_COUNT_1_BIT;
  attachments[1].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  attachments[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachments[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  attachments[1].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;

  const VkAttachmentReference colour_ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  const VkAttachmentReference depth_ref{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &colour_ref;
  subpass.pDepthStencilAttachment = &depth_ref;

  VkSubpassDependency dependency{};
  dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
  dependency.dstSubpass = 0;
  dependency.srcStageMask = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
  dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT;
  dependency.srcAccessMask = 0;
  dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;

  VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  info.attachmentCount = 2;
  info.pAttachments = attachments;
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  info.dependencyCount = 1;
  info.pDependencies = &dependency;
  VkRenderPass pass = VK_NULL_HANDLE;
  if (device.fns.vkCreateRenderPass(device.get(), &info, nullptr, &pass) != VK_SUCCESS) return std::nullopt;
  return vk::DeviceHandle<VkRenderPass>(device.get(), pass, device.fns.vkDestroyRenderPass);
}

bool create_targets(SceneContext& ctx) {
  auto colour = vk::create_image_2d(ctx.device, ctx.width, ctx.height, kSceneColourFormat,
                                    VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                    VK_IMAGE_ASPECT_COLOR_BIT);
  if (!colour) return false;
  ctx.colour = std::move(*colour);
  auto depth = vk::create_image_2d(ctx.device, ctx.width, ctx.height, ctx.depth_format,
                                   VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_ASPECT_DEPTH_BIT);
  if (!depth) return false;
  ctx.depth = std::move(*depth);

  const VkImageView views[2] = {ctx.colour.view.get(), ctx.depth.view.get()};
  VkFramebufferCreateInfo info{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
  info.renderPass = ctx.render_pass.get();
  info.attachmentCount = 2;
  info.pAttachments = views;
  info.width = ctx.width;
  info.height = ctx.height;
  info.layers = 1;
  VkFramebuffer fb = VK_NULL_HANDLE;
  if (ctx.device.fns.vkCreateFramebuffer(ctx.device.get(), &info, nullptr, &fb) != VK_SUCCESS) return false;
  ctx.framebuffer = vk::DeviceHandle<VkFramebuffer>(ctx.device.get(), fb, ctx.device.fns.vkDestroyFramebuffer);
  return true;
}

// Creates the uniform buffer, keeps it mapped, and builds the layouts, pool and descriptor set
// that expose it to the vertex and fragment stages. Results are stored in the context as they
// succeed, so after a failure the earlier ones are released with it.
bool create_uniform_block(SceneContext& ctx) {
  auto buffer = vk::create_buffer(ctx.device, kSceneUniformBytes,
                                  VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                  VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  if (!buffer) return false;
  ctx.uniform_buffer = std::move(*buffer);
  auto mapping = vk::map_buffer(ctx.device, ctx.uniform_buffer);
  if (!mapping) return false;
  ctx.uniform_mapping = std::move(*mapping);

  // The layout and the pool are built from this same list, so a binding added here reaches both;
  // the descriptor write below would still need its own entry.
  const VkDescriptorType bindings[] = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER};
  auto set_layout =
      vk::create_set_layout(ctx.device, bindings, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT);
  if (!set_layout) return false;
  ctx.set_layout = std::move(*set_layout);
  auto pipeline_layout = vk::create_pipeline_layout(ctx.device, ctx.set_layout.get());
  if (!pipeline_layout) return false;
  ctx.pipeline_layout = std::move(*pipeline_layout);
  auto pool = vk::create_descriptor_pool(ctx.device, bindings, 1);
  if (!pool) return false;
  ctx.descriptor_pool = std::move(*pool);
  auto set = vk::allocate_descriptor_set(ctx.device, ctx.descriptor_pool.get(), ctx.set_layout.get());
  if (!set) return false;
  ctx.descriptor_set = *set;
  // The set is pointed at the buffer once. Later frames change only the bytes in the buffer, never
  // the descriptor.
  const vk::BufferBinding binding{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, ctx.uniform_buffer.get(), 0,
                                  kSceneUniformBytes};
  vk::write_buffer_descriptors(ctx.device, ctx.descriptor_set, std::span(&binding, 1));
  return true;
}

// Uploads a vector as raw bytes, so the memory layout of T must be exactly what the vertex input
// expects. The stage and access pair names vertex fetch as the reader of the data. Only a
// submission failure is logged; the others just return false, and on failure the output buffer is
// left untouched.
template <typename T>
bool upload_vertices(SceneContext& ctx, const std::vector<T>& data, vk::Buffer& out) {
  auto buffer = upload_buffer(ctx.device, ctx.commands, std::as_bytes(std::span(data)), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
                              {VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT});
  if (!buffer) {
    if (buffer.error().kind == UploadFailure::Submission) {
      diagnostic(fmt::format("FPS scene data upload failed: {}", buffer.error().detail));
    }
    return false;
  }
  out = std::move(*buffer);
  return true;
}

// Starts from the two default grids and replaces only their nominal counts with the configured
// ones.
bool upload_scene_data(SceneContext& ctx, const FpsConfig& config) {
  GridShape instancing = kInstancingGrid;
  instancing.nominal = config.instancing_instances;
  GridShape lighting = kLightingGrid;
  lighting.nominal = config.lighting_instances;

  const auto grid_a = instance_grid(instancing);
  const auto grid_b = instance_grid(lighting);
  const auto dots = particles(config.particles);
  // Counts come from the generated vectors and not from the configuration, so they match what is
  // uploaded even where a grid does not hold exactly its nominal number.
  ctx.instancing_count = static_cast<uint32_t>(grid_a.size());
  ctx.lighting_count = static_cast<uint32_t>(grid_b.size());
  ctx.particle_count = static_cast<uint32_t>(dots.size());
  // Uploads run in order and stop at the first failure. An empty particle list counts as success
  // and is skipped, because Vulkan does not allow zero-sized buffers; the count of 0 then goes
  // with a buffer that was not created.
  return upload_vertices(ctx, cube_mesh(), ctx.cube_mesh) && upload_vertices(ctx, grid_a, ctx.instancing_instances) &&
         upload_vertices(ctx, grid_b, ctx.lighting_instances) &&
         (dots.empty() || upload_vertices(ctx, dots, ctx.particle_instances));
}

}  // namespace

std::optional<VkFormat> choose_depth_format(const std::function<VkFormatFeatureFlags(VkFormat)>& optimal_features) {
  for (VkFormat format : kSceneDepthFormats) {
    if (optimal_features(format) & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) return format;
  }
  return std::nullopt;
}

std::optional<SceneContext> open_scene_context(const FpsResolution& resolution, bool present, const FpsConfig& config) {
  if (resolution.width == 0 || resolution.height == 0) return std::nullopt;
  SceneContext ctx;
  ctx.width = resolution.width;
  ctx.height = resolution.height;

  std::vector<const char*> surface_extensions;
  if (present) {
    const auto names = platform::SceneWindow::surface_extensions();
    surface_extensions.assign(names.begin(), names.end());
  }

  auto loader = vk::Loader::open();
  if (!loader) return std::nullopt;
  ctx.loader = std::move(*loader);
  vk::InstanceOptions options;
  options.application_version = VK_MAKE_API_VERSION(0, 1, 0, 0);
  options.extensions = surface_extensions;
  auto instance = vk::create_instance(ctx.loader, options);
  ctx.instance_can_present = instance && !surface_extensions.empty();
  if (!instance && !surface_extensions.empty()) {
    options.extensions.clear();
    instance = vk::create_instance(ctx.loader, options);
  }
  if (!instance) return std::nullopt;
  ctx.instance = std::move(*instance);

  auto chosen = vk::choose_physical_device(ctx.instance, vk::has_graphics_queue);
  if (!chosen) return std::nullopt;
  auto family = vk::find_queue_family(chosen->queue_families, VK_QUEUE_GRAPHICS_BIT);
  if (!family) return std::nullopt;
  ctx.physical = chosen->handle;
  ctx.graphics_family = *family;
  VkPhysicalDeviceProperties props{};
  ctx.instance.fns.vkGetPhysicalDeviceProperties(ctx.physical, &props);
  ctx.device_name = vk::device_name_from(props.deviceName);
  const auto depth_format = choose_depth_format([&](VkFormat format) {
    VkFormatProperties features{};
    ctx.instance.fns.vkGetPhysicalDeviceFormatProperties(ctx.physical, format, &features);
    return features.optimalTilingFeatures;
  });
  if (!depth_format) return std::nullopt;
  ctx.depth_format = *depth_format;

  const std::vector<std::string> extensions = device_extensions(ctx, config);
  ctx.rt_unavailable_reason = ray_tracing_gap(ctx, extensions);
  if (!create_scene_device(ctx, extensions)) return std::nullopt;
  ctx.idle = IdleOnRelease(ctx.device);

  auto commands = vk::create_command_slot(ctx.device, ctx.graphics_family);
  if (!commands) return std::nullopt;
  ctx.commands = std::move(*commands);
  auto render_pass = create_scene_render_pass(ctx.device, ctx.depth_format);
  if (!render_pass) return std::nullopt;
  ctx.render_pass = std::move(*render_pass);
  if (!create_targets(ctx) || !create_uniform_block(ctx) || !upload_scene_data(ctx, config)) return std::nullopt;
  return ctx;
}

std::string render_target_refused_text(const FpsResolution& r) {
  return fmt::format("the {}x{} Vulkan render target could not be created", r.width, r.height);
}

void write_scene_uniform(const SceneContext& ctx, const std::array<float, 16>& view_proj, float time) {
  // Twenty floats make 80 bytes: the matrix fills bytes 0 to 63, time sits at byte 64, and three
  // zeros pad the last vec4. The copy goes straight into memory the GPU reads, so it must not
  // overlap a frame still using the block.
  std::array<float, 20> block{};
  std::copy(view_proj.begin(), view_proj.end(), block.begin());
  block[16] = time;
  std::memcpy(ctx.uniform_mapping.data(), block.data(), sizeof block);
}

}  // namespace hv
