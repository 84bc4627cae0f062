#pragma once
// The platform's temporary folders beyond the one the system names first,
// where scratch files may go when that one cannot hold them.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::platform {

// The value of an environment variable when it is set and valid UTF-8.
using EnvText = std::function<std::optional<std::string>(std::string_view name)>;

// In order of preference. Linux: /var/tmp, then the user's cache folder
// (XDG_CACHE_HOME, else ~/.cache; relative values are ignored). Windows:
// LOCALAPPDATA\Temp, then SystemRoot\Temp.
std::vector<std::filesystem::path> other_temp_folders(const EnvText& env);

}  // namespace hv::platform
