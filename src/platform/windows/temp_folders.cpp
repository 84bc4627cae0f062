#include "platform/temp_folders.h"

#include <windows.h>

#include "core/utf8.h"

namespace hv::platform {
namespace {

using GetTempPathFn = DWORD(WINAPI*)(DWORD, LPWSTR);

// GetTempPath2W came with Windows 11 and a 2022 update of Windows 10.
GetTempPathFn get_temp_path() {
  static const GetTempPathFn fn = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto second = kernel ? reinterpret_cast<GetTempPathFn>(
                               reinterpret_cast<void*>(GetProcAddress(kernel, "GetTempPath2W")))
                         : nullptr;
    return second ? second : GetTempPathW;
  }();
  return fn;
}

}  // namespace

// No fixed buffer: a long-path-aware program may be given a longer folder.
std::optional<std::filesystem::path> system_temp_folder() {
  std::wstring folder(MAX_PATH + 1, L'\0');
  for (int tries = 0; tries < 4; ++tries) {
    const DWORD n = get_temp_path()(static_cast<DWORD>(folder.size()), folder.data());
    if (n == 0) return std::nullopt;
    if (n < folder.size()) {
      folder.resize(n);
      return std::filesystem::path(folder);
    }
    // Too small: n is the size needed, its terminating zero included.
    folder.resize(n);
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> other_temp_folders(const EnvironmentSource& env) {
  std::vector<std::filesystem::path> folders;
  for (const EnvVariable& base : {env::kLocalAppData, env::kSystemRoot}) {
    if (auto value = environment_value(base, env)) folders.push_back(path_from_utf8(*value) / "Temp");
  }
  return folders;
}

}  // namespace hv::platform
