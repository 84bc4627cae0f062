#include "bench/gpu/compute_context.h"

#include <cmath>

#include "bench/gpu/device_features.h"
#include "bench/gpu/device_selection.h"

namespace hv {

uint32_t vram_gb_from_bytes(uint64_t vram_bytes) {
  // The factor is 2^-30, so 8573157376 bytes come to about 7.98 and round to 8, while exactly half
  // a GiB rounds up to 1.
  const double gb = std::round(double(vram_bytes) * 0x1p-30);
  if (!(gb > 0)) return 0;
  // Tested before the cast, since converting a double beyond the range of uint32_t is undefined;
  // 64-bit byte counts can reach 2^34 here.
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
  ctx.device_info = *chosen;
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

  vk::ComputeDeviceRequest request;
  request.queue_family = ctx.queue_family;
  // Its budgets are read through the physical device; enabled as well, for drivers that want it.
  if (chosen->lists(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME)) {
    request.extensions.push_back(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
  }
  const vk::Fp16Route route =
      vk::fp16_route(chosen->api_version, chosen->lists(VK_KHR_SHADER_FLOAT16_INT8_EXTENSION_NAME));
  const bool offers_f16 = vk::query_shader_float16(ctx.instance, ctx.physical_device, route);
  if (offers_f16) request.route = route;
  auto device = vk::create_compute_device(request, [&](const vk::DeviceOptions& options) {
    return vk::create_device(ctx.instance, ctx.physical_device, options);
  });
  if (!device) return std::nullopt;
  ctx.device = std::move(device->device);
  ctx.has_f16 = device->f16;
  if (!ctx.has_f16) {
    ctx.f16_unavailable_reason = offers_f16 ? vk::f16_refused_text(ctx.device_name)
                                            : vk::f16_unavailable_text(ctx.device_name, chosen->driver_id);
  }

  std::optional<vk::CommandSlot> commands = vk::create_command_slot(ctx.device, ctx.queue_family);
  if (!commands) return std::nullopt;
  ctx.commands = std::move(*commands);
  return ctx;
}

vk::MemoryLimits current_memory_limits(const ComputeContext& ctx) {
  return vk::read_memory_limits(ctx.instance, ctx.device_info);
}

std::expected<CheckedBuffer, std::optional<vk::BufferRefusal>> create_checked_buffer(
    const ComputeContext& ctx, const vk::MemoryLimits& limits, const vk::BufferRequest& request,
    VkBufferUsageFlags usage) {
  // Checked before the buffer exists: a buffer above maxBufferSize may not even be created.
  if (auto early = vk::place_buffer(limits, request, request.bytes); !early) return std::unexpected(early.error());
  std::optional<vk::BufferRefusal> refusal;
  std::optional<vk::BufferPlacement> placement;
  std::optional<vk::Buffer> buffer =
      vk::create_buffer_with(ctx.device, request.bytes, usage, [&](const VkMemoryRequirements& req) {
        auto placed = vk::place_buffer(limits, request, req.size, req.memoryTypeBits);
        if (!placed) {
          refusal = placed.error();
          return std::optional<uint32_t>();
        }
        placement = *placed;
        return std::optional<uint32_t>(placed->memory_type);
      });
  if (!buffer || !placement) return std::unexpected(refusal);
  return CheckedBuffer{std::move(*buffer), *placement};
}

ComputeDeviceProbe probe_compute_device() {
  ComputeDeviceProbe none;
  std::optional<vk::Loader> loader = vk::Loader::open();
  if (!loader) {
    none.no_driver_detail = "the Vulkan loader library could not be loaded";
    return none;
  }
  std::optional<vk::Instance> instance = vk::create_instance(*loader, {});
  if (!instance) {
    none.no_driver_detail = "the Vulkan loader found no driver to create an instance with";
    return none;
  }
  uint32_t count = 0;
  if (instance->fns.vkEnumeratePhysicalDevices(instance->get(), &count, nullptr) != VK_SUCCESS || count == 0) {
    none.no_driver_detail = "the Vulkan loader lists no device";
    return none;
  }
  std::optional<vk::PhysicalDeviceInfo> chosen = vk::choose_physical_device(*instance, vk::has_compute_queue);
  if (!chosen) return none;
  VkPhysicalDeviceProperties props{};
  instance->fns.vkGetPhysicalDeviceProperties(chosen->handle, &props);
  return {vk::device_name_from(props.deviceName), chosen->type == VK_PHYSICAL_DEVICE_TYPE_CPU, {}};
}

std::string gpu_display_name() { return probe_compute_device().name; }

}  // namespace hv
