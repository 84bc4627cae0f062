/*
 * Creates a PostgreSQL cluster with initdb, starts the server on a free loopback port and waits
 * until it answers. Both programs are launched by spawn and write to one log, whose text is put
 * into the error messages. Once start() has made the object, every early return destroys it, so
 * the destructor is the one place that stops the server and removes the folder.
 */
#include "postgres_instance.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace hv::testing {
namespace {

// The newest PostgreSQL that Debian's packages installed.
std::filesystem::path postgres_bin() {
  std::filesystem::path best;
  // With an error_code a missing folder gives an empty loop instead of an exception, and best
  // stays empty.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
    const auto bin = e.path() / "bin";
    // Versions are compared as numbers, since as text "9" would sort after "16". best ends in
    // /bin, so its parent's name is the version.
    if (std::filesystem::exists(bin / "initdb") && (best.empty() || std::stoi(e.path().filename()) >
                                                                        std::stoi(best.parent_path().filename()))) {
      best = bin;
    }
  }
  return best;
}

int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  // sin_port stays 0, so bind has the kernel choose a free port, and getsockname writes that
  // choice back into a.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Starts `argv` as the cluster's owner with its output in `log`. With
// `tie_to_parent` the child is told to shut down at once should this
// process die, so a crashed test leaves no server behind.
pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& log, const passwd* owner,
            bool tie_to_parent) {
  // Taken before the fork. If the parent dies before the child has called prctl, no signal will
  // come, but getppid then no longer matches and the child exits.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // Appending keeps initdb's output when the server later opens the same log.
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (owner) {
    // The log must be the owner's before the user changes.
    if (::fchown(out, owner->pw_uid, owner->pw_gid) != 0 || ::setgroups(0, nullptr) != 0 ||
        ::setgid(owner->pw_gid) != 0 || ::setuid(owner->pw_uid) != 0) {
      // _exit leaves out the exit handlers and the buffered output that the child inherited from
      // the test process.
      _exit(126);
    }
  }
  // Set after the user change, which clears it.
  if (tie_to_parent && (::prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || ::getppid() != parent)) _exit(126);
  ::dup2(out, 1);
  ::dup2(out, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  // Reached only when execv fails, as it does not return otherwise.
  _exit(127);
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::expected<std::unique_ptr<PostgresInstance>, std::string> PostgresInstance::start() {
  const std::filesystem::path bin = postgres_bin();
  if (bin.empty()) return std::unexpected("no PostgreSQL under /usr/lib/postgresql (scripts/setup installs it)");
  std::string dir_template = (std::filesystem::temp_directory_path() / "hv-postgres-XXXXXX").string();
  if (!::mkdtemp(dir_template.data())) return std::unexpected("cannot make a temporary folder");
  // The constructor is private, which rules out make_unique.
  std::unique_ptr<PostgresInstance> pg(new PostgresInstance());
  pg->dir_ = dir_template;

  const passwd* owner = nullptr;
  if (::geteuid() == 0) {
    owner = ::getpwnam("nobody");
    if (!owner) return std::unexpected("running as root, and there is no user \"nobody\" to run PostgreSQL as");
    if (::chown(pg->dir_.c_str(), owner->pw_uid, owner->pw_gid) != 0) return std::unexpected("cannot hand the folder over");
  }
  const std::filesystem::path data = pg->dir_ / "data", log = pg->dir_ / "postgres.log";
  // The user "hv" and the "trust" method match url(), which names that user and carries no
  // password.
  const pid_t initdb = spawn({(bin / "initdb").string(), "-D", data.string(), "-U", "hv", "-A", "trust", "-E", "UTF8",
                              "--no-sync"},
                             log, owner, false);
  int status = 0;
  ::waitpid(initdb, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::unexpected("initdb failed:\n" + read_file(log));
  }
  pg->port_ = free_port();
  pg->pid_ = spawn({(bin / "postgres").string(), "-D", data.string(), "-p", std::to_string(pg->port_), "-k",
                    pg->dir_.string(), "-c", "listen_addresses=127.0.0.1", "-c", "max_connections=60"},
                   log, owner, true);
  const std::string conninfo = pg->url();
  // 300 rounds of 100 ms make the 30 s in the message below. Checking for an exited child first
  // reports a failed start at once instead of after the full wait.
  for (int i = 0; i < 300; ++i) {
    if (::waitpid(pg->pid_, &status, WNOHANG) == pg->pid_) {
      // The child has been reaped and its number may be reused, so the destructor must not signal
      // it.
      pg->pid_ = -1;
      return std::unexpected("PostgreSQL stopped while starting:\n" + read_file(log));
    }
    if (PQping(conninfo.c_str()) == PQPING_OK) return pg;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::unexpected("PostgreSQL did not start within 30 s:\n" + read_file(log));
}

std::string PostgresInstance::url() const {
  return "postgresql://hv@127.0.0.1:" + std::to_string(port_) + "/postgres";
}

PostgresInstance::~PostgresInstance() {
  // pid_ is -1 when no server runs, and kill with -1 would signal every process this user may
  // signal.
  if (pid_ > 0) {
    // Fast shutdown; a server that does not stop within ten seconds is killed.
    ::kill(pid_, SIGINT);
    int status = 0;
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
      // waitpid gives 0 while the server still runs and its pid once it is reaped.
      gone = ::waitpid(pid_, &status, WNOHANG) == pid_;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!gone) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  // The error_code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace hv::testing
