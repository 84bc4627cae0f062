#pragma once
// The folder that receives the disk tests' scratch files, and the names of
// those files.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"

namespace hv {

// The folders tried in order: HV_SCRATCH_DIR (unless blank), the system
// temporary folder, the platform's other temporary folders (on Linux
// /var/tmp and the user's cache folder: XDG_CACHE_HOME, else ~/.cache), the
// folder of the running program and the working folder. A candidate that
// cannot be formed is left out, and so is one whose path is not Unicode,
// since the folder is shown in the reports.
std::vector<std::filesystem::path> scratch_candidates(const platform::EnvironmentSource& env);

struct ScratchChecks {
  // Bytes available to this user on the volume that holds the folder.
  std::function<std::optional<uint64_t>(const std::filesystem::path&)> available_bytes;
  // The folder takes a small ordinary write and a cache-bypassing one.
  std::function<bool(const std::filesystem::path&)> accepts_scratch_files;
};

// The real volume query and write probes.
ScratchChecks system_scratch_checks();

// The first candidate that is a directory (links followed), whose volume has
// at least `min_free_bytes` available and that passes the write probes.
// Nothing is reported about candidates that fail.
std::optional<std::filesystem::path> select_scratch_dir(std::span<const std::filesystem::path> candidates,
                                                        uint64_t min_free_bytes, const ScratchChecks& checks);
// The same over this process's candidates with the real checks.
std::optional<std::filesystem::path> select_scratch_dir(uint64_t min_free_bytes);

// The write probes of one folder, with the reason when it fails.
std::expected<void, std::string> probe_scratch_dir(const std::filesystem::path& dir);

// Scratch names carry the process id so that concurrent runs never meet;
// no two files of one run share a name.
std::string write_probe_name();   // the small ordinary write
std::string direct_probe_name();  // the cache-bypassing write
std::string burst_file_name();
std::string random_file_name();
std::string sequential_file_name();

}  // namespace hv
