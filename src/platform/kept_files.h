#pragma once
// The folder of kept runs in the user's data folder, and the one way a file
// is put there.
//
// A kept file is written in full under no final name, pushed to the device
// and only then given its name, which must be new: an existing file of that
// name is never replaced. A process killed at any moment leaves either the
// complete file under its name or no file of that name (on Linux no file at
// all; elsewhere a temporary name beginning with a dot may remain, which the
// readers of the folder pass over).

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace hv::platform {

// HV_RUNS_DIR when set; else, on Linux, $XDG_DATA_HOME/zembrik-holvane/runs
// (an absolute XDG_DATA_HOME only) or ~/.local/share/zembrik-holvane/runs, and
// on Windows %LOCALAPPDATA%\Zembrik Benchmark\runs. Nothing when none of the
// variables gives a folder.
std::optional<std::filesystem::path> kept_runs_folder(const EnvironmentSource& env = process_environment);
// The same without HV_RUNS_DIR; one form per platform.
std::optional<std::filesystem::path> default_kept_runs_folder(const EnvironmentSource& env);

enum class KeepError {
  exists,  // the name is taken: nothing was written
  failed,  // the folder or the file could not be written: nothing was left
};

struct KeepFailure {
  KeepError kind = KeepError::failed;
  std::string message;  // the operating system's text
};

// Writes `bytes` to `dir`/`name`, creating `dir` (and its parents) when
// missing. `before_naming` runs after the data is flushed and before the name
// is given; tests stop the writer there.
std::expected<void, KeepFailure> keep_file(const std::filesystem::path& dir, std::string_view name,
                                           std::string_view bytes,
                                           const std::function<void()>& before_naming = {});

}  // namespace hv::platform
