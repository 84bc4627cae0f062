#pragma once
// Move-only owners of Vulkan objects. Each owner keeps what its destroy call
// needs (the parent handle and the resolved destroy entry point), so it can be
// moved freely and never outlives a table it points into. Declare owners in
// creation order: members are destroyed in reverse, which is the release order
// Vulkan needs (children before parents).

#include <utility>

#include "bench/gpu/vk_api.h"

namespace hv::vk {

// An object created from a parent (a VkDevice or a VkInstance) and destroyed
// with `destroy(parent, object, allocator)`: buffers, memory (vkFreeMemory),
// pipelines, layouts, pools, fences, swapchains, surfaces, messengers, ...
template <typename Parent, typename T>
class ChildHandle {
 public:
  using DestroyFn = void(VKAPI_PTR*)(Parent, T, const VkAllocationCallbacks*);

  ChildHandle() = default;
  ChildHandle(Parent parent, T object, DestroyFn destroy) : parent_(parent), object_(object), destroy_(destroy) {}
  ~ChildHandle() { reset(); }

  ChildHandle(ChildHandle&& other) noexcept
      : parent_(other.parent_), object_(std::exchange(other.object_, VK_NULL_HANDLE)), destroy_(other.destroy_) {}
  ChildHandle& operator=(ChildHandle&& other) noexcept {
    if (this != &other) {
      reset();
      parent_ = other.parent_;
      object_ = std::exchange(other.object_, VK_NULL_HANDLE);
      destroy_ = other.destroy_;
    }
    return *this;
  }
  ChildHandle(const ChildHandle&) = delete;
  ChildHandle& operator=(const ChildHandle&) = delete;

  T get() const { return object_; }
  explicit operator bool() const { return object_ != VK_NULL_HANDLE; }

  void reset() {
    if (object_ != VK_NULL_HANDLE && destroy_) destroy_(parent_, object_, nullptr);
    object_ = VK_NULL_HANDLE;
  }

 private:
  Parent parent_ = VK_NULL_HANDLE;
  T object_ = VK_NULL_HANDLE;
  DestroyFn destroy_ = nullptr;
};

template <typename T>
using DeviceHandle = ChildHandle<VkDevice, T>;
template <typename T>
using InstanceHandle = ChildHandle<VkInstance, T>;

// A root object destroyed with `destroy(object, allocator)`: VkInstance, VkDevice.
template <typename T>
class RootHandle {
 public:
  using DestroyFn = void(VKAPI_PTR*)(T, const VkAllocationCallbacks*);

  RootHandle() = default;
  RootHandle(T object, DestroyFn destroy) : object_(object), destroy_(destroy) {}
  ~RootHandle() { reset(); }

  RootHandle(RootHandle&& other) noexcept
      : object_(std::exchange(other.object_, VK_NULL_HANDLE)), destroy_(other.destroy_) {}
  RootHandle& operator=(RootHandle&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, VK_NULL_HANDLE);
      destroy_ = other.destroy_;
    }
    return *this;
  }
  RootHandle(const RootHandle&) = delete;
  RootHandle& operator=(const RootHandle&) = delete;

  T get() const { return object_; }
  explicit operator bool() const { return object_ != VK_NULL_HANDLE; }

  void reset() {
    if (object_ != VK_NULL_HANDLE && destroy_) destroy_(object_, nullptr);
    object_ = VK_NULL_HANDLE;
  }

 private:
  T object_ = VK_NULL_HANDLE;
  DestroyFn destroy_ = nullptr;
};

// A host mapping of device memory; unmapped when the owner goes away. Declare
// it after the memory it maps.
class MemoryMapping {
 public:
  MemoryMapping() = default;
  MemoryMapping(VkDevice device, VkDeviceMemory memory, void* data, PFN_vkUnmapMemory unmap)
      : device_(device), memory_(memory), data_(data), unmap_(unmap) {}
  ~MemoryMapping() { reset(); }

  MemoryMapping(MemoryMapping&& other) noexcept
      : device_(other.device_), memory_(std::exchange(other.memory_, VK_NULL_HANDLE)),
        data_(std::exchange(other.data_, nullptr)), unmap_(other.unmap_) {}
  MemoryMapping& operator=(MemoryMapping&& other) noexcept {
    if (this != &other) {
      reset();
      device_ = other.device_;
      memory_ = std::exchange(other.memory_, VK_NULL_HANDLE);
      data_ = std::exchange(other.data_, nullptr);
      unmap_ = other.unmap_;
    }
    return *this;
  }
  MemoryMapping(const MemoryMapping&) = delete;
  MemoryMapping& operator=(const MemoryMapping&) = delete;

  void* data() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }

  void reset() {
    if (memory_ != VK_NULL_HANDLE && unmap_) unmap_(device_, memory_);
    memory_ = VK_NULL_HANDLE;
    data_ = nullptr;
  }

 private:
  VkDevice device_ = VK_NULL_HANDLE;
  VkDeviceMemory memory_ = VK_NULL_HANDLE;
  void* data_ = nullptr;
  PFN_vkUnmapMemory unmap_ = nullptr;
};

}  // namespace hv::vk
