/*
 * Opens the system's Vulkan library and resolves entry points in three stages: global functions
 * without an instance, then instance functions, then device functions. A Loader owns the library
 * handle, and moving it empties the source, so the library is closed once. The function pointers
 * lead into that library or what it loaded, so they must not be called after the Loader is gone.
 * result_name stands apart and turns result codes into text for messages.
 */
#include "bench/gpu/vk_loader.h"

#include <utility>

#include "platform/shared_library.h"

namespace hv::vk {

// Vulkan hands out global functions for a null instance. The list macro applies HV_VK_LOAD to each
// name, which serves as field, PFN_ type and lookup string at once. A name that is not found
// leaves a null pointer for the caller to test.
GlobalFunctions load_global_functions(PFN_vkGetInstanceProcAddr get) {
  GlobalFunctions f;
#define HV_VK_LOAD(name) f.name = reinterpret_cast<PFN_##name>(get(VK_NULL_HANDLE, #name));
  HV_VK_GLOBAL_FUNCTIONS(HV_VK_LOAD)
#undef HV_VK_LOAD
  return f;
}

InstanceFunctions load_instance_functions(PFN_vkGetInstanceProcAddr get, VkInstance instance) {
  InstanceFunctions f;
#define HV_VK_LOAD(name) f.name = reinterpret_cast<PFN_##name>(get(instance, #name));
  HV_VK_INSTANCE_FUNCTIONS(HV_VK_LOAD)
#undef HV_VK_LOAD
  return f;
}

// Pointers from vkGetDeviceProcAddr belong to this device and must not be used with another one.
DeviceFunctions load_device_functions(PFN_vkGetDeviceProcAddr get, VkDevice device) {
  DeviceFunctions f;
#define HV_VK_LOAD(name) f.name = reinterpret_cast<PFN_##name>(get(device, #name));
  HV_VK_DEVICE_FUNCTIONS(HV_VK_LOAD)
#undef HV_VK_LOAD
  return f;
}

std::optional<Loader> Loader::open() {
  void* library = platform::open_vulkan_loader();
  if (!library) return std::nullopt;
  auto get = reinterpret_cast<PFN_vkGetInstanceProcAddr>(platform::find_symbol(library, "vkGetInstanceProcAddr"));
  if (!get) {
    // No Loader owns the library yet, so it has to be closed by hand here.
    platform::close_library(library);
    return std::nullopt;
  }
  Loader loader;
  loader.library_ = library;
  loader.get_instance_proc_addr_ = get;
  loader.global_ = load_global_functions(get);
  // From here the local Loader owns the library, and its destructor closes it on this early
  // return.
  if (!loader.global_.vkCreateInstance) return std::nullopt;
  return loader;
}

Loader::~Loader() {
  if (library_) platform::close_library(library_);
}

// open() relies on this: returning the local moves it into the optional, and the emptied local
// then has nothing to close.
Loader::Loader(Loader&& other) noexcept
    : library_(std::exchange(other.library_, nullptr)),
      get_instance_proc_addr_(std::exchange(other.get_instance_proc_addr_, nullptr)),
      global_(std::exchange(other.global_, {})) {}

Loader& Loader::operator=(Loader&& other) noexcept {
  // Without this test, a self-move would close the library and keep the dead handle.
  if (this != &other) {
    if (library_) platform::close_library(library_);
    library_ = std::exchange(other.library_, nullptr);
    get_instance_proc_addr_ = std::exchange(other.get_instance_proc_addr_, nullptr);
    global_ = std::exchange(other.global_, {});
  }
  return *this;
}

std::string result_name(VkResult result) {
  switch (result) {
#define HV_VK_RESULT(name) \
  case name:               \
    return #name;
    HV_VK_RESULT(VK_SUCCESS)
    HV_VK_RESULT(VK_NOT_READY)
    HV_VK_RESULT(VK_TIMEOUT)
    HV_VK_RESULT(VK_EVENT_SET)
    HV_VK_RESULT(VK_EVENT_RESET)
    HV_VK_RESULT(VK_INCOMPLETE)
    HV_VK_RESULT(VK_ERROR_OUT_OF_HOST_MEMORY)
    HV_VK_RESULT(VK_ERROR_OUT_OF_DEVICE_MEMORY)
    HV_VK_RESULT(VK_ERROR_INITIALIZATION_FAILED)
    HV_VK_RESULT(VK_ERROR_DEVICE_LOST)
    HV_VK_RESULT(VK_ERROR_MEMORY_MAP_FAILED)
    HV_VK_RESULT(VK_ERROR_LAYER_NOT_PRESENT)
    HV_VK_RESULT(VK_ERROR_EXTENSION_NOT_PRESENT)
    HV_VK_RESULT(VK_ERROR_FEATURE_NOT_PRESENT)
    HV_VK_RESULT(VK_ERROR_INCOMPATIBLE_DRIVER)
    HV_VK_RESULT(VK_ERROR_TOO_MANY_OBJECTS)
    HV_VK_RESULT(VK_ERROR_FORMAT_NOT_SUPPORTED)
    HV_VK_RESULT(VK_ERROR_FRAGMENTED_POOL)
    HV_VK_RESULT(VK_ERROR_UNKNOWN)
    HV_VK_RESULT(VK_ERROR_OUT_OF_POOL_MEMORY)
    HV_VK_RESULT(VK_ERROR_INVALID_EXTERNAL_HANDLE)
    HV_VK_RESULT(VK_ERROR_FRAGMENTATION)
    HV_VK_RESULT(VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS)
    HV_VK_RESULT(VK_ERROR_SURFACE_LOST_KHR)
    HV_VK_RESULT(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR)
    HV_VK_RESULT(VK_SUBOPTIMAL_KHR)
    HV_VK_RESULT(VK_ERROR_OUT_OF_DATE_KHR)
    HV_VK_RESULT(VK_ERROR_VALIDATION_FAILED_EXT)
    HV_VK_RESULT(VK_THREAD_IDLE_KHR)
    HV_VK_RESULT(VK_THREAD_DONE_KHR)
    HV_VK_RESULT(VK_OPERATION_DEFERRED_KHR)
    HV_VK_RESULT(VK_OPERATION_NOT_DEFERRED_KHR)
#undef HV_VK_RESULT
    default:
      // Codes not listed above keep their number: 42 would give "VkResult 42".
      return "VkResult " + std::to_string(int(result));
  }
}

}  // namespace hv::vk
