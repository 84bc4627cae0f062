#pragma once
// The environment variables the program reads, each with its rule written
// once here. Every reader of a variable goes through `environment_value`.
//
// Values come from outside the program. A value that is not valid UTF-8
// counts as unset wherever the value is used; on Windows, where the
// environment is UTF-16, a value that is not valid UTF-16 reads as unset
// (for a `present` variable too). Values are never cut short.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hv::platform {

enum class EnvRule {
  present,    // only whether it is set counts, whatever the value (empty or not UTF-8 too)
  verbatim,   // the value unchanged
  trimmed,    // the value without white space at either end
  not_blank,  // the value unchanged, unless it is empty or white space only
};

struct EnvVariable {
  std::string_view name;
  EnvRule rule;
};

namespace env {
inline constexpr EnvVariable kGpuIndex{"HV_GPU_INDEX", EnvRule::verbatim};
inline constexpr EnvVariable kScratchDir{"HV_SCRATCH_DIR", EnvRule::not_blank};
inline constexpr EnvVariable kSeedUrl{"HV_SEED_URL", EnvRule::verbatim};
inline constexpr EnvVariable kUploadUrl{"HV_UPLOAD_URL", EnvRule::verbatim};
inline constexpr EnvVariable kRamDebug{"HV_RAM_DEBUG", EnvRule::present};
inline constexpr EnvVariable kScreenshotIdle{"HV_SCREENSHOT_IDLE", EnvRule::present};
inline constexpr EnvVariable kScreenshotProgress{"HV_SCREENSHOT_PROGRESS", EnvRule::trimmed};
// The folder of kept runs, in place of the one in the user's data folder.
inline constexpr EnvVariable kRunsDir{"HV_RUNS_DIR", EnvRule::not_blank};
// The user's data folder on Linux, where kept runs go.
inline constexpr EnvVariable kXdgDataHome{"XDG_DATA_HOME", EnvRule::verbatim};
// The user's cache folder, a scratch-folder candidate.
inline constexpr EnvVariable kXdgCacheHome{"XDG_CACHE_HOME", EnvRule::verbatim};
inline constexpr EnvVariable kHome{"HOME", EnvRule::verbatim};
// The machine's name on Windows, for the identity's fallback.
inline constexpr EnvVariable kComputerName{"COMPUTERNAME", EnvRule::verbatim};
inline constexpr EnvVariable kHostName{"HOSTNAME", EnvRule::verbatim};
// Windows' temporary folders beyond TEMP, scratch-folder candidates too.
inline constexpr EnvVariable kLocalAppData{"LOCALAPPDATA", EnvRule::verbatim};
inline constexpr EnvVariable kSystemRoot{"SystemRoot", EnvRule::verbatim};
}  // namespace env

// The raw value of a variable; nothing when it is unset.
using EnvironmentSource = std::function<std::optional<std::string>(std::string_view name)>;

// This process's environment, read afresh on every call.
std::optional<std::string> process_environment(std::string_view name);

// The variable's value under its rule; nothing when it does not apply. A
// `present` variable that is set gives an empty text.
std::optional<std::string> environment_value(const EnvVariable& variable,
                                             const EnvironmentSource& source = process_environment);

}  // namespace hv::platform
