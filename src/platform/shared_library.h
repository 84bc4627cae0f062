#pragma once
// Libraries opened at run time: the system's Vulkan loader, which the
// program never links.

namespace hv::platform {

// The Vulkan loader under its system name; null when it is not installed.
void* open_vulkan_loader();

// The address of an exported function; null when the library has none.
void* find_symbol(void* library, const char* name);

void close_library(void* library);

}  // namespace hv::platform
