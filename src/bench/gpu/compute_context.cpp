#include "bench/gpu/compute_context.h"

#include <fmt/format.h>

#include <cmath>

#include "bench/gpu/device_selection.h"

namespace hv {

std::string f16_unavailable_text(const std::string& device_name) {
  return fmt::format("Vulkan device {} does not expose shaderFloat16; the V3DV driver cannot run the FP16 kernel",
                     device_name);
}

uint32_t vram_gb_from_bytes(uint64_t vram_bytes) {
  const double gb = std::round(double(vram_bytes) * 0x1p-30);
  if (!(gb > 0)) return 0;
  if (gb >= 4294967295.0) return 4294967295u;
  return uint32_t(gb);
}

std::optional<ComputeContext> open_compute_context() {
  ComputeContext ctx;
  std::optional<vk::Loader> loader = vk::Loader::open();
  if (!loader) return std::nullopt;
  ctx.loader = std::move(*loader);
  std::optional<vk::Instance> instance = vk::create_instance(ctx.loader, {});
  if (!instance) return std::nullopt;
  ctx.instance = std::move(*instance);
  std::optional<vk::PhysicalDeviceInfo> chosen = vk::choose_physical_device(ctx.instance, vk::has_compute_queue);
  if (!chosen) return std::nullopt;
  ctx.physical_device = chosen->handle;
  ctx.cpu_type = chosen->type == VK_PHYSICAL_DEVICE_TYPE_CPU;
  const vk::InstanceFunctions& f = ctx.instance.fns;

  VkPhysicalDeviceMemoryProperties memory{};
  f.vkGetPhysicalDeviceMemoryProperties(ctx.physical_device, &memory);
  ctx.vram_bytes = vk::device_local_heap_bytes(memory);

  VkPhysicalDeviceProperties props{};
  f.vkGetPhysicalDeviceProperties(ctx.physical_device, &props);
  ctx.max_storage_buffer_range = props.limits.maxStorageBufferRange;
  ctx.min_storage_buffer_offset_alignment = std::max<uint64_t>(props.limits.minStorageBufferOffsetAlignment, 1);
  for (int i = 0; i < 3; ++i) ctx.max_workgroup_count[i] = props.limits.maxComputeWorkGroupCount[i];
  ctx.device_name = vk::device_name_from(props.deviceName);

  std::optional<uint32_t> family = vk::find_queue_family(chosen->queue_families, VK_QUEUE_COMPUTE_BIT);
  if (!family) return std::nullopt;
  ctx.queue_family = *family;

  VkPhysicalDeviceShaderFloat16Int8Features f16{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_FLOAT16_INT8_FEATURES};
  VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  features.pNext = &f16;
  f.vkGetPhysicalDeviceFeatures2(ctx.physical_device, &features);
  ctx.has_f16 = f16.shaderFloat16 == VK_TRUE;
  if (!ctx.has_f16) ctx.f16_unavailable_reason = f16_unavailable_text(ctx.device_name);

  VkPhysicalDeviceShaderFloat16Int8Features enable{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_FLOAT16_INT8_FEATURES};
  enable.shaderFloat16 = ctx.has_f16 ? VK_TRUE : VK_FALSE;
  enable.shaderInt8 = VK_FALSE;
  vk::DeviceOptions options;
  options.queue_family = ctx.queue_family;
  options.next = &enable;
  if (ctx.has_f16) options.extensions.push_back(VK_KHR_SHADER_FLOAT16_INT8_EXTENSION_NAME);
  std::expected<vk::Device, VkResult> device = vk::create_device(ctx.instance, ctx.physical_device, options);
  if (!device) return std::nullopt;
  ctx.device = std::move(*device);

  std::optional<vk::CommandSlot> commands = vk::create_command_slot(ctx.device, ctx.queue_family);
  if (!commands) return std::nullopt;
  ctx.commands = std::move(*commands);
  return ctx;
}

ComputeDeviceProbe probe_compute_device() {
  std::optional<vk::Loader> loader = vk::Loader::open();
  if (!loader) return {};
  std::optional<vk::Instance> instance = vk::create_instance(*loader, {});
  if (!instance) return {};
  std::optional<vk::PhysicalDeviceInfo> chosen = vk::choose_physical_device(*instance, vk::has_compute_queue);
  if (!chosen) return {};
  VkPhysicalDeviceProperties props{};
  instance->fns.vkGetPhysicalDeviceProperties(chosen->handle, &props);
  return {vk::device_name_from(props.deviceName), chosen->type == VK_PHYSICAL_DEVICE_TYPE_CPU};
}

std::string gpu_display_name() { return probe_compute_device().name; }

}  // namespace hv
