/*
 * Takes the override as given, without requiring an absolute path, before falling back to the
 * platform's default.
 */
#include "platform/kept_files.h"

#include "core/utf8.h"

namespace hv::platform {

std::optional<std::filesystem::path> kept_runs_folder(const EnvironmentSource& env) {
  if (auto dir = environment_value(env::kRunsDir, env)) return path_from_utf8(*dir);
  return default_kept_runs_folder(env);
}

}  // namespace hv::platform
