#include "platform/shared_library.h"

#include "platform/windows/win32.h"

namespace hv::platform {

// From the system folder only: a vulkan-1.dll planted beside the program or
// in the working folder is never loaded.
void* open_vulkan_loader() {
  return reinterpret_cast<void*>(LoadLibraryExW(L"vulkan-1.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

void* find_symbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void close_library(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace hv::platform
