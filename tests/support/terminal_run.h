#pragma once
// The terminal front end run in this process on the small suite, with what it
// wrote to standard output and standard error.

#include <cstdio>
#include <string>
#include <vector>

#include "app/terminal.h"
#include "support/small_suite_config.h"

namespace hv::testing {

struct TerminalOutput {
  int exit_code;
  std::string out;
  std::string err;
};

// Reads a temporary file from its start and closes it.
inline std::string slurp(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

inline TerminalOutput run_small_suite(const std::vector<std::string>& args, const UploadSettings& upload = {}) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int code = run_terminal(parse_command_line(args), small_suite_config(), {out, err}, upload);
  return {code, slurp(out), slurp(err)};
}

}  // namespace hv::testing
