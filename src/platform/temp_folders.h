#pragma once
// The platform's temporary folders beyond the one the system names first,
// where scratch files may go when that one cannot hold them.

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/environment.h"

namespace hv::platform {

// The folder the system names for temporary files: on Linux TMPDIR, else
// /tmp; on Windows GetTempPath2W where the system has it (it gives a
// service its own protected folder), else GetTempPathW. None when it cannot
// be told.
std::optional<std::filesystem::path> system_temp_folder();

// In order of preference. Linux: /var/tmp, then the user's cache folder
// (XDG_CACHE_HOME, else ~/.cache; relative values are ignored). Windows:
// LOCALAPPDATA\Temp, then SystemRoot\Temp.
std::vector<std::filesystem::path> other_temp_folders(const EnvironmentSource& env);

}  // namespace hv::platform
