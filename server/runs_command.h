#pragma once
// The operator's side of the results server: `zembrik-results runs ...`
// lists, hides and deletes stored runs in the database the server uses.

#include <string>
#include <vector>

namespace hv::server {

extern const char* const kRunsHelp;

// `args` after "runs". Prints to stdout and stderr; returns the exit status:
// 0 done, 1 no such run or the database failed, 2 a malformed command line.
int run_runs_command(const std::vector<std::string>& args);

}  // namespace hv::server
