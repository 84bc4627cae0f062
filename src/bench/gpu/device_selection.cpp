#include "bench/gpu/device_selection.h"

#include <algorithm>
#include <cstring>
#include <set>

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
  if (std::optional<uint64_t> index = parse_gpu_index(gpu_index)) {
    if (*index < devices.size() && predicate(devices[*index])) return size_t(*index);
    return std::nullopt;
  }
  // A software renderer is native too, but the hardware behind a translated
  // device is still faster than the processor: only a native GPU displaces it.
  const bool native_passes = std::any_of(devices.begin(), devices.end(), [&](const PhysicalDeviceInfo& d) {
    return !d.layered && d.type != VK_PHYSICAL_DEVICE_TYPE_CPU && predicate(d);
  });
  std::set<std::array<uint8_t, VK_UUID_SIZE>> seen;
  std::optional<size_t> chosen;
  for (size_t i = 0; i < devices.size(); ++i) {
    const PhysicalDeviceInfo& d = devices[i];
    if (!predicate(d) || (native_passes && d.layered)) continue;
    if (d.uuid && !seen.insert(*d.uuid).second) continue;
    if (!chosen || device_type_score(d.type) > device_type_score(devices[*chosen].type)) chosen = i;
  }
  return chosen;
}

bool PhysicalDeviceInfo::lists(std::string_view extension) const {
  return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

namespace {

std::vector<std::string> extension_names(const Instance& instance, VkPhysicalDevice device) {
  const auto props = enumerate<VkExtensionProperties>([&](uint32_t* count, VkExtensionProperties* out) {
    return instance.fns.vkEnumerateDeviceExtensionProperties(device, nullptr, count, out);
  });
  std::vector<std::string> names;
  if (!props) return names;
  for (const auto& p : *props) {
    names.emplace_back(p.extensionName, ::strnlen(p.extensionName, VK_MAX_EXTENSION_NAME_SIZE));
  }
  return names;
}

// Driver identity, UUID and layering, each chained only where the device's
// version or extensions define it.
void describe_driver(const Instance& instance, PhysicalDeviceInfo& info) {
  if (!instance.fns.vkGetPhysicalDeviceProperties2 || info.api_version < VK_API_VERSION_1_1) return;
  VkPhysicalDeviceIDProperties id{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES};
  VkPhysicalDeviceDriverProperties driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
  LayeredDriverProperties layered;
  VkPhysicalDeviceProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
  props.pNext = &id;
  void** tail = &id.pNext;
  if (info.api_version >= VK_API_VERSION_1_2 || info.lists(VK_KHR_DRIVER_PROPERTIES_EXTENSION_NAME)) {
    *tail = &driver;
    tail = &driver.pNext;
  }
  if (info.lists(kLayeredDriverExtension)) *tail = &layered;
  instance.fns.vkGetPhysicalDeviceProperties2(info.handle, &props);
  info.driver_id = driver.driverID;
  info.layered = driver.driverID == VK_DRIVER_ID_MESA_DOZEN || layered.underlyingAPI != 0;
  std::array<uint8_t, VK_UUID_SIZE> uuid{};
  std::copy(std::begin(id.deviceUUID), std::end(id.deviceUUID), uuid.begin());
  // An all-zero UUID is a driver that does not fill it in, not an identity.
  if (std::any_of(uuid.begin(), uuid.end(), [](uint8_t b) { return b != 0; })) info.uuid = uuid;
}

}  // namespace

std::vector<PhysicalDeviceInfo> describe_physical_devices(const Instance& instance,
                                                          std::span<const VkPhysicalDevice> devices) {
  std::vector<PhysicalDeviceInfo> infos;
  for (VkPhysicalDevice d : devices) {
    PhysicalDeviceInfo info;
    info.handle = d;
    VkPhysicalDeviceProperties props{};
    instance.fns.vkGetPhysicalDeviceProperties(d, &props);
    info.type = props.deviceType;
    info.api_version = props.apiVersion;
    uint32_t count = 0;
    instance.fns.vkGetPhysicalDeviceQueueFamilyProperties(d, &count, nullptr);
    info.queue_families.resize(count);
    instance.fns.vkGetPhysicalDeviceQueueFamilyProperties(d, &count, info.queue_families.data());
    info.queue_families.resize(count);
    info.extensions = extension_names(instance, d);
    describe_driver(instance, info);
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
