#pragma once
// Vulkan instances, and the validation switch the tests use.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench/gpu/vk_handle.h"
#include "bench/gpu/vk_loader.h"

namespace hv::vk {

inline constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

struct InstanceOptions {
  // 0.1.0 for the compute context and the name query; the scene context passes 1.0.0.
  uint32_t application_version = VK_MAKE_API_VERSION(0, 0, 1, 0);
  // Instance extensions to enable, for example the surface extensions.
  std::vector<const char*> extensions;
  // Adds the validation layer and a messenger that records its errors. The
  // process-wide switch below turns this on for every instance.
  bool validation = false;
};

// An instance with its entry points. Declared after the `Loader` it came from.
struct Instance {
  RootHandle<VkInstance> handle;
  InstanceFunctions fns;
  InstanceHandle<VkDebugUtilsMessengerEXT> messenger;  // only with validation

  VkInstance get() const { return handle.get(); }
};

// Application "zembrik-holvane", no engine, API version 1.2. None when the
// loader finds no driver or refuses the layers or extensions.
std::optional<Instance> create_instance(const Loader& loader, const InstanceOptions& options);

// The items of a Vulkan "count, then array" query: `query(count, items)`
// called with null items for the count, then with room for them, repeated
// while the result is VK_INCOMPLETE (the list grew between the two calls).
// None on any other error.
template <typename T, typename Query>
std::optional<std::vector<T>> enumerate(Query query) {
  std::vector<T> items;
  for (;;) {
    uint32_t count = 0;
    if (query(&count, nullptr) != VK_SUCCESS) return std::nullopt;
    items.resize(count);
    const VkResult r = query(&count, items.data());
    if (r == VK_INCOMPLETE) continue;
    if (r != VK_SUCCESS) return std::nullopt;
    items.resize(count);
    return items;
  }
}

// Every physical device in loader order (the count call and the array call,
// repeated while the driver reports VK_INCOMPLETE). None on any other error.
std::optional<std::vector<VkPhysicalDevice>> enumerate_physical_devices(const Instance& instance);

// Process-wide validation, for tests and checked runs: while on, every
// instance this program creates carries the validation layer (with
// synchronisation checks) and records every error message it reports,
// including objects left alive when a device or instance is destroyed.
void set_validation(bool on);
bool validation_enabled();
std::vector<std::string> validation_errors();
void clear_validation_errors();

}  // namespace hv::vk
