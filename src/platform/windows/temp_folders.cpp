#include "platform/temp_folders.h"

#include "core/utf8.h"

namespace hv::platform {

std::vector<std::filesystem::path> other_temp_folders(const EnvironmentSource& env) {
  std::vector<std::filesystem::path> folders;
  for (const EnvVariable& base : {env::kLocalAppData, env::kSystemRoot}) {
    if (auto value = environment_value(base, env)) folders.push_back(path_from_utf8(*value) / "Temp");
  }
  return folders;
}

}  // namespace hv::platform
