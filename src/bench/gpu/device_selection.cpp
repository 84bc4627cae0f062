/*
 * Picks the physical device and decodes its name. Real devices are first reduced to plain
 * descriptions, then a selection rule runs over them with a caller's predicate and an optional
 * index from the environment. The queue family search serves both the predicates and the code that
 * later needs the family's number, so the two agree on what qualifies.
 */
#include "bench/gpu/device_selection.h"

#include <cstring>

#include "core/utf8.h"
#include "platform/environment.h"

namespace hv::vk {

// Only the order of the scores matters. A CPU device ranks below even unknown types, so the
// automatic choice takes it only when nothing else passes the predicate.
int device_type_score(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      return 4;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      return 3;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
    case VK_PHYSICAL_DEVICE_TYPE_OTHER:
      return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
      return 0;
    default:
      return 1;
  }
}

std::optional<uint32_t> find_queue_family(std::span<const VkQueueFamilyProperties> families, VkQueueFlags flags) {
  for (size_t i = 0; i < families.size(); ++i) {
    // Comparing with flags, rather than testing for nonzero, demands every requested bit: a
    // compute-only family does not satisfy graphics plus compute.
    if ((families[i].queueFlags & flags) == flags && families[i].queueCount > 0) return uint32_t(i);
  }
  return std::nullopt;
}

bool has_compute_queue(const PhysicalDeviceInfo& device) {
  return find_queue_family(device.queue_families, VK_QUEUE_COMPUTE_BIT).has_value();
}

bool has_graphics_queue(const PhysicalDeviceInfo& device) {
  return find_queue_family(device.queue_families, VK_QUEUE_GRAPHICS_BIT).has_value();
}

std::optional<uint64_t> parse_gpu_index(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view s = *text;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = uint64_t(c - '0');
    // Checks before multiplying, so value never wraps. After 1844674407370955161 a digit 5 still
    // fits and gives the 64-bit maximum, while a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<size_t> select_physical_device(std::span<const PhysicalDeviceInfo> devices,
                                             const DevicePredicate& predicate,
                                             std::optional<std::string_view> gpu_index) {
  // Tests whether an index is present, not whether it is nonzero, so "0" selects the first device.
  if (std::optional<uint64_t> index = parse_gpu_index(gpu_index)) {
    // The range check comes first and guards the access in the predicate call.
    if (*index < devices.size() && predicate(devices[*index])) return size_t(*index);
    return std::nullopt;
  }
  std::optional<size_t> chosen;
  for (size_t i = 0; i < devices.size(); ++i) {
    if (!predicate(devices[i])) continue;
    // The >= lets a later device replace an equal one: integrated, discrete, discrete yields
    // position 2.
    if (!chosen || device_type_score(devices[i].type) >= device_type_score(devices[*chosen].type)) chosen = i;
  }
  return chosen;
}

std::vector<PhysicalDeviceInfo> describe_physical_devices(const Instance& instance,
                                                          std::span<const VkPhysicalDevice> devices) {
  std::vector<PhysicalDeviceInfo> infos;
  for (VkPhysicalDevice d : devices) {
    PhysicalDeviceInfo info;
    info.handle = d;
    VkPhysicalDeviceProperties props{};
    instance.fns.vkGetPhysicalDeviceProperties(d, &props);
    info.type = props.deviceType;
    uint32_t count = 0;
    // The first call only asks for the count; the second fills the array and may lower the count,
    // hence the second resize.
    instance.fns.vkGetPhysicalDeviceQueueFamilyProperties(d, &count, nullptr);
    info.queue_families.resize(count);
    instance.fns.vkGetPhysicalDeviceQueueFamilyProperties(d, &count, info.queue_families.data());
    info.queue_families.resize(count);
    infos.push_back(std::move(info));
  }
  return infos;
}

std::optional<PhysicalDeviceInfo> choose_physical_device(const Instance& instance, const DevicePredicate& predicate) {
  std::optional<std::vector<VkPhysicalDevice>> devices = enumerate_physical_devices(instance);
  if (!devices) return std::nullopt;
  std::vector<PhysicalDeviceInfo> infos = describe_physical_devices(instance, *devices);
  // Kept in a local because the string_view passed below points into it.
  const std::optional<std::string> index = platform::environment_value(platform::env::kGpuIndex);
  std::optional<size_t> chosen =
      select_physical_device(infos, predicate, index ? std::optional<std::string_view>(*index) : std::nullopt);
  if (!chosen) return std::nullopt;
  return std::move(infos[*chosen]);
}

std::string device_name_from(const char (&name)[VK_MAX_PHYSICAL_DEVICE_NAME_SIZE]) {
  // The length is bounded by the array size, so a name without a NUL is not read past its end.
  return decode_utf8_lossy(std::string_view(name, ::strnlen(name, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE)));
}

}  // namespace hv::vk
