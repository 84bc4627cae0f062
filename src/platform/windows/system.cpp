#include "platform/system.h"

#include <windows.h>
#include <bcrypt.h>

#include "platform/environment.h"
#include "platform/windows/readers.h"
#include "platform/windows/win32.h"

namespace hv::platform {
namespace {

using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);

// ProcessPrng exists from Windows 10 on; older systems (and Wine 8) have
// only BCryptGenRandom with the system-preferred generator.
ProcessPrngFn process_prng() {
  static const ProcessPrngFn fn = [] {
    HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module ? reinterpret_cast<ProcessPrngFn>(reinterpret_cast<void*>(GetProcAddress(module, "ProcessPrng")))
                  : nullptr;
  }();
  return fn;
}

}  // namespace

unsigned processor_count() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1u;
}

// The same count as the processors this process may run on: the system
// reports no other, and the identity takes it without a lower bound.
unsigned configured_processor_count() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return static_cast<unsigned>(info.dwNumberOfProcessors);
}

// Windows names the machine in its environment; a set but empty variable
// ends the search.
std::string node_name() {
  if (auto name = environment_value(env::kComputerName)) return *name;
  return environment_value(env::kHostName).value_or("");
}

bool fill_random(std::span<std::byte> out) {
  auto* data = reinterpret_cast<PBYTE>(out.data());
  if (ProcessPrngFn prng = process_prng()) return prng(data, out.size()) != FALSE;
  size_t done = 0;
  while (done < out.size()) {
    const ULONG chunk = static_cast<ULONG>(std::min<size_t>(out.size() - done, 1u << 30));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, data + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    done += chunk;
  }
  return true;
}

int64_t system_time_ns() {
  FILETIME ft{};
  GetSystemTimePreciseAsFileTime(&ft);
  return win32::unix_ns_from_file_time((uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime);
}

std::filesystem::path executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return std::filesystem::path(path);
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace hv::platform
