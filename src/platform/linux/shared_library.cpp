#include "platform/shared_library.h"

#include <dlfcn.h>

namespace hv::platform {

// The versioned name is the loader's ABI; the unversioned one exists only
// with development packages.
void* open_vulkan_loader() { return ::dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL); }

void* find_symbol(void* library, const char* name) { return ::dlsym(library, name); }

void close_library(void* library) { ::dlclose(library); }

}  // namespace hv::platform
