#pragma once
// Bounded reads of small system text files. Outside data: a file larger than
// the limit is cut at it, a missing file gives nothing.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hv::platform {

inline constexpr size_t kSmallFileLimit = 1 << 20;

std::optional<std::string> read_text_file(const std::filesystem::path& path, size_t limit = kSmallFileLimit);

// The file's first line without trailing white space; empty when unreadable.
std::string read_first_line(const std::filesystem::path& path);

// `path` taken relative to `root` ("/proc/stat" under "/tmp/x" is "/tmp/x/proc/stat").
std::filesystem::path under_root(const std::filesystem::path& root, std::string_view path);


}  // namespace hv::platform
