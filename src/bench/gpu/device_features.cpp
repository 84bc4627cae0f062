#include "bench/gpu/device_features.h"

#include <fmt/format.h>

#include <algorithm>

namespace hv::vk {

Fp16Route fp16_route(uint32_t device_api_version, bool lists_float16_int8) {
  const uint32_t version = std::min<uint32_t>(device_api_version, VK_API_VERSION_1_2);
  if (VK_API_VERSION_MAJOR(version) > 1 || VK_API_VERSION_MINOR(version) >= 2) return Fp16Route::Vulkan12;
  return lists_float16_int8 ? Fp16Route::Extension : Fp16Route::None;
}

bool query_shader_float16(const Instance& instance, VkPhysicalDevice physical, Fp16Route route) {
  if (route == Fp16Route::None || !instance.fns.vkGetPhysicalDeviceFeatures2) return false;
  VkPhysicalDeviceVulkan12Features core{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  VkPhysicalDeviceShaderFloat16Int8Features ext{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_FLOAT16_INT8_FEATURES};
  VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  features.pNext = route == Fp16Route::Vulkan12 ? static_cast<void*>(&core) : static_cast<void*>(&ext);
  instance.fns.vkGetPhysicalDeviceFeatures2(physical, &features);
  return (route == Fp16Route::Vulkan12 ? core.shaderFloat16 : ext.shaderFloat16) == VK_TRUE;
}

std::string f16_unavailable_text(const std::string& device_name, VkDriverId driver) {
  if (driver == VK_DRIVER_ID_MESA_V3DV) {
    return fmt::format("Vulkan device {} does not expose shaderFloat16; the V3DV driver cannot run the FP16 kernel",
                       device_name);
  }
  return fmt::format("Vulkan device {} does not expose shaderFloat16, so the FP16 kernel cannot run", device_name);
}

std::string f16_refused_text(const std::string& device_name) {
  return fmt::format("Vulkan device {} refused to enable shaderFloat16, so the FP16 kernel cannot run", device_name);
}

std::expected<CreatedDevice, VkResult> create_compute_device(const ComputeDeviceRequest& request,
                                                             const CreateDevice& create) {
  DeviceOptions plain;
  plain.queue_family = request.queue_family;
  plain.extensions = request.extensions;
  if (request.route != Fp16Route::None) {
    // Only shaderFloat16 is asked for: shaderInt8 and the rest of the 1.2
    // features stay off.
    VkPhysicalDeviceVulkan12Features core{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    core.shaderFloat16 = VK_TRUE;
    VkPhysicalDeviceShaderFloat16Int8Features ext{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_FLOAT16_INT8_FEATURES};
    ext.shaderFloat16 = VK_TRUE;
    DeviceOptions with_f16 = plain;
    if (request.route == Fp16Route::Vulkan12) {
      with_f16.next = &core;
    } else {
      with_f16.next = &ext;
      with_f16.extensions.push_back(VK_KHR_SHADER_FLOAT16_INT8_EXTENSION_NAME);
    }
    if (auto device = create(with_f16)) return CreatedDevice{std::move(*device), true};
  }
  auto device = create(plain);
  if (!device) return std::unexpected(device.error());
  return CreatedDevice{std::move(*device), false};
}

}  // namespace hv::vk
