#pragma once
// A program run to its end with its output captured: no window, an
// empty standard input, standard output kept and standard error drained, and
// a time limit after which it is ended with everything it started. Only the
// Windows hardware capture runs one.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace hv::platform {

struct ChildResult {
  bool timed_out = false;  // ended by the time limit; exit_code is then meaningless
  uint32_t exit_code = 0;
  // Standard output, cut at the output limit (the rest is drained unread).
  std::string output;
};

// The program is given by its full path: nothing is searched for. Fails
// with the system's error text when the program cannot be started or its
// pipes cannot be made or read.
std::expected<ChildResult, std::string> run_child(const std::filesystem::path& program,
                                                  std::span<const std::string> arguments,
                                                  std::chrono::milliseconds time_limit, size_t output_limit);

// A program in the system's own folder (System32 on Windows), by its path
// below it. Programs are never looked for in the program's folder or the
// working folder, where a file of the same name could stand in for them.
std::filesystem::path system_program(std::string_view relative_path);

}  // namespace hv::platform
