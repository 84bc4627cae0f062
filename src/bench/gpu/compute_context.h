#pragma once
// The compute context: one instance, one device with one queue, one command
// buffer and one fence, plus what the compute tests need to know about the
// device. Opened by a measurement section and released at its end.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "bench/gpu/vk_device.h"
#include "bench/gpu/vk_instance.h"
#include "bench/gpu/vk_loader.h"

namespace hv {

// Members in creation order: the owners are released in reverse (fence,
// command pool, device, instance, then the loader is unloaded).
struct ComputeContext {
  vk::Loader loader;
  vk::Instance instance;
  VkPhysicalDevice physical_device = VK_NULL_HANDLE;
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
  bool cpu_type = false;  // VK_PHYSICAL_DEVICE_TYPE_CPU: a software renderer

  const VkPhysicalDeviceMemoryProperties& memory_properties() const { return device.memory_properties; }
};

// None when there is no loader, no instance, no device passing the compute
// predicate (HV_GPU_INDEX included), no compute queue family, or any failure
// creating the device, pool, command buffer or fence. Reports nothing.
std::optional<ComputeContext> open_compute_context();

// The device the compute path would choose, looked up on an instance of its
// own for the duration of the call.
struct ComputeDeviceProbe {
  std::string name = "Unknown GPU";  // when there is no usable device
  bool cpu_type = false;             // a software renderer: the work runs on the processor
};
ComputeDeviceProbe probe_compute_device();

// probe_compute_device().name
std::string gpu_display_name();

// The text recorded when a device lacks shaderFloat16.
std::string f16_unavailable_text(const std::string& device_name);

// vram_bytes / 2^30 to the nearest whole number (halves away from zero),
// within 0 .. 4294967295.
uint32_t vram_gb_from_bytes(uint64_t vram_bytes);

}  // namespace hv
