#include "platform/system_info.h"

#include <fmt/format.h>

#include "core/text.h"
#include "platform/windows/readers.h"
#include "platform/windows/win32.h"

namespace hv::platform {

std::string read_processor_brand(const std::filesystem::path&) {
  auto brand = win32::read_machine_string(L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                                          L"ProcessorNameString");
  return brand ? std::string(trim(*brand)) : std::string();
}

std::optional<uint64_t> read_total_memory_bytes(const std::filesystem::path&) {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status) || status.ullTotalPhys == 0) return std::nullopt;
  return status.ullTotalPhys;
}

// "11" or "10" from the build number; else the version the kernel reports.
std::string read_os_version(const std::filesystem::path&) {
  if (auto build = win32::read_machine_string(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"CurrentBuild")) {
    if (auto version = win32::windows_version_from_build(*build)) return *version;
  }
  // RtlGetVersion tells the truth where GetVersionEx answers for the
  // version the program declares it was made for.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto get = ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                   : nullptr;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!get || get(&info) != 0) return {};
  return fmt::format("{}.{}.{}", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
}

}  // namespace hv::platform
