#pragma once
// The system's Vulkan loader, opened at run time. Owning a `Loader` keeps the
// library loaded; every instance made from it must be destroyed first (declare
// the loader before the instance).

#include <optional>

#include "bench/gpu/vk_api.h"

namespace hv::vk {

class Loader {
 public:
  // None when the library or its vkGetInstanceProcAddr cannot be found.
  static std::optional<Loader> open();

  Loader() = default;  // empty: holds no library
  ~Loader();
  Loader(Loader&& other) noexcept;
  Loader& operator=(Loader&& other) noexcept;
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  PFN_vkGetInstanceProcAddr get_instance_proc_addr() const { return get_instance_proc_addr_; }
  const GlobalFunctions& global() const { return global_; }

 private:
  void* library_ = nullptr;
  PFN_vkGetInstanceProcAddr get_instance_proc_addr_ = nullptr;
  GlobalFunctions global_;
};

}  // namespace hv::vk
