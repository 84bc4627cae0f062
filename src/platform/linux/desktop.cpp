#include "platform/desktop.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace hv::platform {
namespace {

// xdg-open's own exit codes: 1 syntax error, 2 missing file, 3 missing tool,
// 4 failed action. A missing xdg-open is a missing tool; a killed one failed.
constexpr int kMissingTool = 3;
constexpr int kFailedAction = 4;

int failure_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return kFailedAction;
}

}  // namespace

void open_with_desktop(const std::string& address, DesktopFailure on_failure) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opener (and the browser it may start) gets nothing of ours: no input,
  // no window-system or network descriptors; only its errors reach the user.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(address.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    if (on_failure) on_failure(kMissingTool);
    return;
  }
  // The opener may wait for the browser it started; reap it off the caller's thread.
  auto reap = [pid, on_failure = std::move(on_failure)] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (const int code = failure_code(status); code != 0 && on_failure) on_failure(code);
  };
  try {
    std::thread(std::move(reap)).detach();
  } catch (const std::system_error&) {
    // No thread to wait on: leave the opener unreaped rather than block the window.
  }
}

}  // namespace hv::platform
