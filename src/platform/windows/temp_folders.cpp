#include "platform/temp_folders.h"

#include "core/utf8.h"

namespace hv::platform {

std::vector<std::filesystem::path> other_temp_folders(const EnvText& env) {
  std::vector<std::filesystem::path> folders;
  for (const char* base : {"LOCALAPPDATA", "SystemRoot"}) {
    if (auto value = env(base)) folders.push_back(path_from_utf8(*value) / "Temp");
  }
  return folders;
}

}  // namespace hv::platform
