/*
 * Creates Vulkan instances and, with validation on, collects the errors the validation layer
 * reports. create_instance turns the options and the process-wide switch into layer and extension
 * lists, calls the loader, loads the new instance's entry points, wraps the raw handle and only
 * then adds a messenger. The messenger's callback appends to one mutex-guarded list shared by the
 * whole process, whichever instance the error came from.
 */
#include "bench/gpu/vk_instance.h"

#include <atomic>
#include <mutex>

namespace hv::vk {
namespace {

std::atomic<bool> g_validation{false};
// Vulkan runs the callback on the thread whose call caused the message, so several threads may
// append at once.
std::mutex g_errors_mutex;
std::vector<std::string> g_errors;

VKAPI_ATTR VkBool32 VKAPI_CALL on_validation_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                     VkDebugUtilsMessageTypeFlagsEXT,
                                                     const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
  if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
    std::lock_guard lock(g_errors_mutex);
    g_errors.emplace_back(data && data->pMessage ? data->pMessage : "(validation error without a message)");
  }
  // The call that triggered the message goes on as it would without the layer.
  return VK_FALSE;
}

// The create-info chain and the standalone messenger both take their settings from here, so they
// share one filter and one callback.
VkDebugUtilsMessengerCreateInfoEXT messenger_info() {
  VkDebugUtilsMessengerCreateInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  info.pfnUserCallback = on_validation_message;
  return info;
}

}  // namespace

// create_instance reads the switch once per call, so a change affects later instances and leaves
// existing ones as they are.
void set_validation(bool on) { g_validation = on; }
bool validation_enabled() { return g_validation; }

// Returns a copy made under the lock, so the caller can walk it while the callback goes on
// appending.
std::vector<std::string> validation_errors() {
  std::lock_guard lock(g_errors_mutex);
  return g_errors;
}

void clear_validation_errors() {
  std::lock_guard lock(g_errors_mutex);
  g_errors.clear();
}

std::optional<Instance> create_instance(const Loader& loader, const InstanceOptions& options) {
  const bool validate = options.validation || validation_enabled();

  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "zembrik-holvane";
  app.applicationVersion = options.application_version;
  app.pEngineName = nullptr;
  app.engineVersion = 0;
  app.apiVersion = VK_API_VERSION_1_2;

  std::vector<const char*> extensions = options.extensions;
  std::vector<const char*> layers;
  // Chained into the create info, the messenger also sees what the layer says
  // while the instance itself is created and destroyed (leaked devices).
  VkDebugUtilsMessengerCreateInfoEXT chained = messenger_info();
  const VkValidationFeatureEnableEXT enables[] = {VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
  VkValidationFeaturesEXT features{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
  features.enabledValidationFeatureCount = 1;
  features.pEnabledValidationFeatures = enables;
  // The chain runs from info to features to chained. All three are locals that must stay alive
  // until vkCreateInstance returns.
  features.pNext = &chained;
  if (validate) {
    layers.push_back(kValidationLayer);
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
  }

  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pNext = validate ? &features : nullptr;
  info.pApplicationInfo = &app;
  info.enabledLayerCount = uint32_t(layers.size());
  info.ppEnabledLayerNames = layers.data();
  info.enabledExtensionCount = uint32_t(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();

  VkInstance raw = VK_NULL_HANDLE;
  if (loader.global().vkCreateInstance(&info, nullptr, &raw) != VK_SUCCESS || raw == VK_NULL_HANDLE) {
    return std::nullopt;
  }
  Instance instance;
  // Loaded before the handle is wrapped, because RootHandle needs the instance's own
  // vkDestroyInstance.
  instance.fns = load_instance_functions(loader.get_instance_proc_addr(), raw);
  if (!instance.fns.vkDestroyInstance) return std::nullopt;  // cannot happen with a conforming loader
  instance.handle = RootHandle<VkInstance>(raw, instance.fns.vkDestroyInstance);

  // The chained description covers only creation and destruction of the instance; errors from the
  // calls in between need a messenger object.
  if (validate) {
    VkDebugUtilsMessengerCreateInfoEXT m = messenger_info();
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    if (!instance.fns.vkCreateDebugUtilsMessengerEXT ||
        instance.fns.vkCreateDebugUtilsMessengerEXT(raw, &m, nullptr, &messenger) != VK_SUCCESS) {
      return std::nullopt;
    }
    // Instance declares messenger after handle, and members are destroyed in reverse order, so the
    // messenger goes before the instance it belongs to.
    instance.messenger = InstanceHandle<VkDebugUtilsMessengerEXT>(raw, messenger,
                                                                 instance.fns.vkDestroyDebugUtilsMessengerEXT);
  }
  return instance;
}

std::optional<std::vector<VkPhysicalDevice>> enumerate_physical_devices(const Instance& instance) {
  return enumerate<VkPhysicalDevice>([&](uint32_t* count, VkPhysicalDevice* devices) {
    return instance.fns.vkEnumeratePhysicalDevices(instance.get(), count, devices);
  });
}

}  // namespace hv::vk
