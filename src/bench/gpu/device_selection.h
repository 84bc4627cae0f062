#pragma once
// Which physical device a context uses. The rule is a pure function over
// descriptions of the enumerated devices, so it can be checked against
// made-up device lists; `describe_physical_devices` fills the descriptions
// from a real instance.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/gpu/vk_instance.h"

namespace hv::vk {

struct PhysicalDeviceInfo {
  VkPhysicalDevice handle = VK_NULL_HANDLE;  // null in made-up lists
  VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
  std::vector<VkQueueFamilyProperties> queue_families;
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
// Otherwise the highest type score among the devices passing the predicate
// wins, and among equal scores the one enumerated last.
std::optional<size_t> select_physical_device(std::span<const PhysicalDeviceInfo> devices,
                                             const DevicePredicate& predicate,
                                             std::optional<std::string_view> gpu_index);

// The descriptions of the given devices (type and queue families).
std::vector<PhysicalDeviceInfo> describe_physical_devices(const Instance& instance,
                                                          std::span<const VkPhysicalDevice> devices);

// Enumerates, describes and selects with HV_GPU_INDEX from the environment.
// None when enumeration fails or no device qualifies.
std::optional<PhysicalDeviceInfo> choose_physical_device(const Instance& instance, const DevicePredicate& predicate);

// deviceName up to its first NUL, as UTF-8 with invalid sequences replaced by U+FFFD.
std::string device_name_from(const char (&name)[VK_MAX_PHYSICAL_DEVICE_NAME_SIZE]);

}  // namespace hv::vk
