#pragma once
// The Vulkan API as this program sees it: headers without prototypes (the
// loader is opened at run time, never linked) and tables of the entry points
// we resolve. A table member is null when the loader, instance or device does
// not provide it (an extension that was not enabled, an older driver).
//
// To use another entry point, add one line to the matching list below.

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

#include <string>

namespace hv::vk {

// Resolved with vkGetInstanceProcAddr(nullptr, name).
#define HV_VK_GLOBAL_FUNCTIONS(X)         \
  X(vkCreateInstance)                     \
  X(vkEnumerateInstanceExtensionProperties) \
  X(vkEnumerateInstanceLayerProperties)   \
  X(vkEnumerateInstanceVersion)

// Resolved with vkGetInstanceProcAddr(instance, name).
#define HV_VK_INSTANCE_FUNCTIONS(X)                 \
  X(vkDestroyInstance)                              \
  X(vkEnumeratePhysicalDevices)                     \
  X(vkGetPhysicalDeviceProperties)                  \
  X(vkGetPhysicalDeviceProperties2)                 \
  X(vkGetPhysicalDeviceFeatures)                    \
  X(vkGetPhysicalDeviceFeatures2)                   \
  X(vkGetPhysicalDeviceQueueFamilyProperties)       \
  X(vkGetPhysicalDeviceMemoryProperties)            \
  X(vkGetPhysicalDeviceMemoryProperties2)           \
  X(vkGetPhysicalDeviceFormatProperties)            \
  X(vkEnumerateDeviceExtensionProperties)           \
  X(vkCreateDevice)                                 \
  X(vkGetDeviceProcAddr)                            \
  X(vkCreateDebugUtilsMessengerEXT)                 \
  X(vkDestroyDebugUtilsMessengerEXT)                \
  X(vkDestroySurfaceKHR)                            \
  X(vkGetPhysicalDeviceSurfaceSupportKHR)           \
  X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)      \
  X(vkGetPhysicalDeviceSurfaceFormatsKHR)           \
  X(vkGetPhysicalDeviceSurfacePresentModesKHR)

// Resolved with vkGetDeviceProcAddr(device, name).
#define HV_VK_DEVICE_FUNCTIONS(X)                  \
  X(vkDestroyDevice)                               \
  X(vkGetDeviceQueue)                              \
  X(vkQueueSubmit)                                 \
  X(vkQueueWaitIdle)                               \
  X(vkDeviceWaitIdle)                              \
  X(vkAllocateMemory)                              \
  X(vkFreeMemory)                                  \
  X(vkMapMemory)                                   \
  X(vkUnmapMemory)                                 \
  X(vkFlushMappedMemoryRanges)                     \
  X(vkInvalidateMappedMemoryRanges)                \
  X(vkBindBufferMemory)                            \
  X(vkBindImageMemory)                             \
  X(vkGetBufferMemoryRequirements)                 \
  X(vkGetImageMemoryRequirements)                  \
  X(vkGetBufferDeviceAddress)                      \
  X(vkCreateFence)                                 \
  X(vkDestroyFence)                                \
  X(vkResetFences)                                 \
  X(vkWaitForFences)                               \
  X(vkGetFenceStatus)                              \
  X(vkCreateSemaphore)                             \
  X(vkDestroySemaphore)                            \
  X(vkCreateBuffer)                                \
  X(vkDestroyBuffer)                               \
  X(vkCreateImage)                                 \
  X(vkDestroyImage)                                \
  X(vkCreateImageView)                             \
  X(vkDestroyImageView)                            \
  X(vkCreateSampler)                               \
  X(vkDestroySampler)                              \
  X(vkCreateShaderModule)                          \
  X(vkDestroyShaderModule)                         \
  X(vkCreateComputePipelines)                      \
  X(vkCreateGraphicsPipelines)                     \
  X(vkDestroyPipeline)                             \
  X(vkCreatePipelineLayout)                        \
  X(vkDestroyPipelineLayout)                       \
  X(vkCreateDescriptorSetLayout)                   \
  X(vkDestroyDescriptorSetLayout)                  \
  X(vkCreateDescriptorPool)                        \
  X(vkDestroyDescriptorPool)                       \
  X(vkAllocateDescriptorSets)                      \
  X(vkUpdateDescriptorSets)                        \
  X(vkCreateRenderPass)                            \
  X(vkDestroyRenderPass)                           \
  X(vkCreateFramebuffer)                           \
  X(vkDestroyFramebuffer)                          \
  X(vkCreateCommandPool)                           \
  X(vkDestroyCommandPool)                          \
  X(vkAllocateCommandBuffers)                      \
  X(vkFreeCommandBuffers)                          \
  X(vkResetCommandBuffer)                          \
  X(vkBeginCommandBuffer)                          \
  X(vkEndCommandBuffer)                            \
  X(vkCmdBindPipeline)                             \
  X(vkCmdBindDescriptorSets)                       \
  X(vkCmdBindVertexBuffers)                        \
  X(vkCmdBindIndexBuffer)                          \
  X(vkCmdPushConstants)                            \
  X(vkCmdDispatch)                                 \
  X(vkCmdDispatchBase)                             \
  X(vkCmdDraw)                                     \
  X(vkCmdDrawIndexed)                              \
  X(vkCmdSetViewport)                              \
  X(vkCmdSetScissor)                               \
  X(vkCmdBeginRenderPass)                          \
  X(vkCmdEndRenderPass)                            \
  X(vkCmdPipelineBarrier)                          \
  X(vkCmdCopyBuffer)                               \
  X(vkCmdCopyImage)                                \
  X(vkCmdCopyBufferToImage)                        \
  X(vkCmdCopyImageToBuffer)                        \
  X(vkCmdBlitImage)                                \
  X(vkCmdFillBuffer)                               \
  X(vkCmdClearColorImage)                          \
  X(vkCreateSwapchainKHR)                          \
  X(vkDestroySwapchainKHR)                         \
  X(vkGetSwapchainImagesKHR)                       \
  X(vkAcquireNextImageKHR)                         \
  X(vkQueuePresentKHR)                             \
  X(vkCreateAccelerationStructureKHR)              \
  X(vkDestroyAccelerationStructureKHR)             \
  X(vkGetAccelerationStructureBuildSizesKHR)       \
  X(vkCmdBuildAccelerationStructuresKHR)           \
  X(vkGetAccelerationStructureDeviceAddressKHR)

#define HV_VK_DECLARE_MEMBER(name) PFN_##name name = nullptr;

// What can be called before an instance exists. vkEnumerateInstanceVersion came with Vulkan 1.1,
// so a 1.0 loader leaves it null, and a caller has to test it before use.
struct GlobalFunctions {
  HV_VK_GLOBAL_FUNCTIONS(HV_VK_DECLARE_MEMBER)
};

// Valid for the instance it was loaded from, and no longer than that instance lives. The debug
// messenger and surface entries belong to extensions that must be enabled when the instance is
// created. The two functions ending in 2 are core from Vulkan 1.1 on, so they need a null test on
// older drivers.
struct InstanceFunctions {
  HV_VK_INSTANCE_FUNCTIONS(HV_VK_DECLARE_MEMBER)
};

// Valid only for the device it was loaded from and for that device's queues and command buffers; a
// second device needs a table of its own. Swapchain and acceleration structure entries depend on
// device extensions, and vkGetBufferDeviceAddress is core only from Vulkan 1.2 on. Members carry
// the plain Vulkan names, so a call reads f.vkCreateBuffer(...).
struct DeviceFunctions {
  HV_VK_DEVICE_FUNCTIONS(HV_VK_DECLARE_MEMBER)
};

#undef HV_VK_DECLARE_MEMBER

// Takes the loader's vkGetInstanceProcAddr, the one function that has to be found without the help
// of these tables. The lookups pass a null instance, which Vulkan permits for global commands
// only.
GlobalFunctions load_global_functions(PFN_vkGetInstanceProcAddr get);
// Call it after vkCreateInstance has succeeded, since the instance determines which extension
// functions can be found.
InstanceFunctions load_instance_functions(PFN_vkGetInstanceProcAddr get, VkInstance instance);
// The getter is the vkGetDeviceProcAddr member of the instance table. Pointers obtained this way
// belong to the device, so calls need not be dispatched through the instance.
DeviceFunctions load_device_functions(PFN_vkGetDeviceProcAddr get, VkDevice device);

// The symbolic name of a result ("VK_ERROR_DEVICE_LOST"), or its number.
std::string result_name(VkResult result);

}  // namespace hv::vk
