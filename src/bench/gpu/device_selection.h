#pragma once
// Which physical device a context uses. The rule is a pure function over
// descriptions of the enumerated devices, so it can be checked against
// made-up device lists; `describe_physical_devices` fills the descriptions
// from a real instance.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/gpu/vk_instance.h"

namespace hv::vk {

// What the extension that marks a device as a translation onto another API
// reports. Declared here because older Vulkan headers do not have it.
inline constexpr const char* kLayeredDriverExtension = "VK_MSFT_layered_driver";
inline constexpr VkStructureType kLayeredDriverPropertiesType = VkStructureType(1000530000);
struct LayeredDriverProperties {
  VkStructureType sType = kLayeredDriverPropertiesType;
  void* pNext = nullptr;
  int32_t underlyingAPI = 0;  // 0: none, the driver is native
};

struct PhysicalDeviceInfo {
  VkPhysicalDevice handle = VK_NULL_HANDLE;  // null in made-up lists
  VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
  std::vector<VkQueueFamilyProperties> queue_families;
  uint32_t api_version = 0;
  std::vector<std::string> extensions;  // the device extensions it lists
  VkDriverId driver_id = VkDriverId(0);  // 0 when the device does not say
  // A driver that translates Vulkan onto another graphics API of the system
  // (a Vulkan device over Direct3D 12): it names the same hardware as the
  // native driver beside it, slower.
  bool layered = false;
  // deviceUUID; none when the device does not report one. Two entries with
  // one UUID are one device seen through two drivers or loader paths.
  std::optional<std::array<uint8_t, VK_UUID_SIZE>> uuid;

  bool lists(std::string_view extension) const;
};

using DevicePredicate = std::function<bool(const PhysicalDeviceInfo&)>;

// Discrete 4, integrated 3, virtual and other 2, CPU 0, any other value 1.
int device_type_score(VkPhysicalDeviceType type);

// The lowest-indexed queue family with all of `flags` and at least one queue.
std::optional<uint32_t> find_queue_family(std::span<const VkQueueFamilyProperties> families, VkQueueFlags flags);

// The predicates of the compute path and of the scene path.
bool has_compute_queue(const PhysicalDeviceInfo& device);
bool has_graphics_queue(const PhysicalDeviceInfo& device);

// HV_GPU_INDEX as a device index: an optional '+' and one or more ASCII
// digits, within 64 bits. Anything else (unset, empty, a sign alone, '-',
// other characters, overflow) means the automatic choice.
std::optional<uint64_t> parse_gpu_index(std::optional<std::string_view> text);

// The chosen device's position in `devices`, or none. A valid index is used
// alone: out of range or failing the predicate gives none, with no fall-back.
// Otherwise, among the devices passing the predicate, layered devices are
// left out while a native GPU (not a CPU-type renderer) passes, a device whose UUID an earlier one
// already has is left out, and the highest type score wins; among equal
// scores the one enumerated first, since the loader lists devices in the
// system's order of preference.
std::optional<size_t> select_physical_device(std::span<const PhysicalDeviceInfo> devices,
                                             const DevicePredicate& predicate,
                                             std::optional<std::string_view> gpu_index);

// The descriptions of the given devices: type, queue families, API version,
// extensions, and the driver identity where the device can report it.
std::vector<PhysicalDeviceInfo> describe_physical_devices(const Instance& instance,
                                                          std::span<const VkPhysicalDevice> devices);

// Enumerates, describes and selects with HV_GPU_INDEX from the environment.
// None when enumeration fails or no device qualifies.
std::optional<PhysicalDeviceInfo> choose_physical_device(const Instance& instance, const DevicePredicate& predicate);

// deviceName up to its first NUL, as UTF-8 with invalid sequences replaced by U+FFFD.
std::string device_name_from(const char (&name)[VK_MAX_PHYSICAL_DEVICE_NAME_SIZE]);

}  // namespace hv::vk
