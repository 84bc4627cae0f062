#pragma once
// Which optional device features the compute context turns on, and how: a
// feature structure is chained only where the device's version or extension
// list defines it, and a driver that refuses a feature still yields a device
// without it.

#include <expected>
#include <functional>
#include <string>

#include "bench/gpu/vk_device.h"

namespace hv::vk {

// How shaderFloat16 is queried and enabled: through the Vulkan 1.2 feature
// structure on a device of version 1.2 or later (the version used is the
// lower of the device's and the instance's 1.2), else through the
// VK_KHR_shader_float16_int8 structure when the device lists that extension;
// otherwise not at all.
enum class Fp16Route { None, Vulkan12, Extension };
Fp16Route fp16_route(uint32_t device_api_version, bool lists_float16_int8);

// Whether the device offers shaderFloat16 by that route (false for None).
bool query_shader_float16(const Instance& instance, VkPhysicalDevice physical, Fp16Route route);

// Why the FP16 kernel cannot run: V3DV's own wording on V3DV, a neutral one elsewhere.
std::string f16_unavailable_text(const std::string& device_name, VkDriverId driver);
// The driver listed shaderFloat16 but refused a device with it.
std::string f16_refused_text(const std::string& device_name);

struct ComputeDeviceRequest {
  uint32_t queue_family = 0;
  Fp16Route route = Fp16Route::None;  // None: no FP16 asked for
  std::vector<const char*> extensions;  // wanted whether or not FP16 is
};

struct CreatedDevice {
  Device device;
  bool f16 = false;  // shaderFloat16 was enabled
};

using CreateDevice = std::function<std::expected<Device, VkResult>(const DeviceOptions&)>;

// The device with shaderFloat16 enabled by `route`; when the driver refuses
// that, the same device without it. The error is the last creation's result.
std::expected<CreatedDevice, VkResult> create_compute_device(const ComputeDeviceRequest& request,
                                                             const CreateDevice& create);

}  // namespace hv::vk
