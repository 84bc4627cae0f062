#pragma once
// zembrik-results run as a program of its own, as a lab runs it: started
// with a command line, its address read from the line it prints, stopped
// with a signal.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace hv::testing {

class ServerProcess {
 public:
  // Starts the server with these arguments (its --listen should ask for port
  // 0) and waits up to 30 s for its listening line; its log goes to
  // `log_file`. Throws when it does not come up.
  ServerProcess(const std::vector<std::string>& args, const std::string& log_file);
  ~ServerProcess();  // SIGKILL if still running
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // "http://127.0.0.1:PORT"
  const std::string& base() const { return base_; }
  // Sends a signal the server takes without stopping (SIGHUP).
  void signal(int signal);
  // Sends the signal and waits for the process; returns its wait status.
  int stop(int signal);
  // Sends the signal and waits at most `limit`; the wait status, or nothing
  // when it is still running (it is killed when this object goes).
  std::optional<int> stop_within(int signal, std::chrono::seconds limit);

 private:
  pid_t pid_ = -1;
  std::string base_;
};

// Runs zembrik-results to its end (it must not start listening): its wait
// status and what it wrote to standard error.
struct Finished {
  int status = 0;
  std::string err;
};
Finished run_results_server(const std::vector<std::string>& args);

}  // namespace hv::testing
