#pragma once
// A machine where no Vulkan device answers: no loader, no driver behind it,
// or a driver that lists no device. The run then records the probe's name for
// "no device" as its GPU, and every front end names the cause once per
// section rather than the failure of each test that needed a device.

#include <string_view>

namespace hv {

// The GPU name of a run whose probe found no usable Vulkan device.
inline constexpr std::string_view kNoGpuName = "Unknown GPU";

// What the front ends say for it.
inline constexpr std::string_view kNoVulkanDriverText = "no Vulkan driver was found";

constexpr bool no_vulkan_device(std::string_view gpu_name) { return gpu_name == kNoGpuName; }

}  // namespace hv
