/*
 * Names folders where temporary files may go: the standard library's choice, and separately a list
 * of alternatives built from fixed and environment paths.
 */
#include "platform/temp_folders.h"

namespace hv::platform {

std::optional<std::filesystem::path> system_temp_folder() {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) return std::nullopt;
  return folder;
}

std::vector<std::filesystem::path> other_temp_folders(const EnvironmentSource& env) {
  namespace fs = std::filesystem;
  std::vector<fs::path> folders{"/var/tmp"};
  // A relative XDG_CACHE_HOME is invalid and ignored.
  if (auto xdg = environment_value(env::kXdgCacheHome, env); xdg && fs::path(*xdg).is_absolute()) {
    folders.emplace_back(*xdg);
  } else if (auto home = environment_value(env::kHome, env); home && fs::path(*home).is_absolute()) {
    folders.push_back(fs::path(*home) / ".cache");
  }
  return folders;
}

}  // namespace hv::platform
