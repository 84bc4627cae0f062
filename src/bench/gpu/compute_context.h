#pragma once
// The compute context: one instance, one device with one queue, one command
// buffer and one fence, plus what the compute tests need to know about the
// device. Opened by a measurement section and released at its end.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "bench/gpu/device_selection.h"
#include "bench/gpu/memory_limits.h"
#include "bench/gpu/vk_builders.h"
#include "bench/gpu/vk_device.h"
#include "bench/gpu/vk_instance.h"
#include "bench/gpu/vk_loader.h"
#include "core/no_vulkan.h"

namespace hv {

// Members in creation order: the owners are released in reverse (fence,
// command pool, device, instance, then the loader is unloaded).
struct ComputeContext {
  vk::Loader loader;
  vk::Instance instance;
  VkPhysicalDevice physical_device = VK_NULL_HANDLE;
  vk::PhysicalDeviceInfo device_info;  // what selection saw of it
  std::string device_name;
  std::optional<std::string> f16_unavailable_reason;
  uint32_t queue_family = 0;
  vk::Device device;
  vk::CommandSlot commands;  // queue, command pool, command buffer, fence

  uint64_t max_storage_buffer_range = 0;
  uint64_t min_storage_buffer_offset_alignment = 1;
  uint64_t vram_bytes = 0;
  std::array<uint32_t, 3> max_workgroup_count{};
  bool has_f16 = false;

  const VkPhysicalDeviceMemoryProperties& memory_properties() const { return device.memory_properties; }
};

// None when there is no loader, no instance, no device passing the compute
// predicate (HV_GPU_INDEX included), no compute queue family, or any failure
// creating the device, pool, command buffer or fence. Reports nothing.
std::optional<ComputeContext> open_compute_context();

// The device's limits and what its heaps have left, read now. A measurement
// reads them once, before its buffers, and describes every buffer it holds
// at once in each request, so the buffers are judged together.
vk::MemoryLimits current_memory_limits(const ComputeContext& ctx);

struct CheckedBuffer {
  vk::Buffer buffer;
  vk::BufferPlacement placement;
};
// A buffer of `request.bytes` placed by `place_buffer` over its real
// requirements. The error is the refusal, or none when the buffer or its
// memory could not be made all the same.
std::expected<CheckedBuffer, std::optional<vk::BufferRefusal>> create_checked_buffer(
    const ComputeContext& ctx, const vk::MemoryLimits& limits, const vk::BufferRequest& request,
    VkBufferUsageFlags usage);

// The device the compute path would choose, looked up on an instance of its
// own for the duration of the call.
struct ComputeDeviceProbe {
  std::string name = std::string(kNoGpuName);  // when there is no usable device
  bool cpu_type = false;                       // a software renderer: the work runs on the processor
  // When no driver answers (no loader, no instance, no device listed): what
  // the loader said, such as "the Vulkan loader lists no device"; empty
  // otherwise, also when devices exist but none can compute.
  std::string no_driver_detail;
};
ComputeDeviceProbe probe_compute_device();

// probe_compute_device().name
std::string gpu_display_name();

// vram_bytes / 2^30 to the nearest whole number (halves away from zero),
// within 0 .. 4294967295.
uint32_t vram_gb_from_bytes(uint64_t vram_bytes);

}  // namespace hv
