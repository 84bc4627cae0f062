/*
 * Stores a file in two stages, so that its final name only ever refers to complete contents. The
 * bytes go into a nameless or hidden file and are flushed; a hard link then gives that file its
 * name. The file is created, linked and cleaned up relative to one open folder descriptor, so
 * these steps stay in the same folder even if its path is renamed meanwhile.
 */
#include "platform/kept_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "platform/linux/descriptor.h"
#include "platform/scratch_file.h"

namespace hv::platform {
namespace {

namespace fs = std::filesystem;

std::unexpected<KeepFailure> failure(int code) {
  return std::unexpected(KeepFailure{code == EEXIST ? KeepError::exists : KeepError::failed,
                                     std::generic_category().message(code)});
}

// A slash would lead out of the folder, a leading dot would hide the file from the folder's
// readers, and a zero byte would cut the name short once it is passed as a C string.
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.front() != '.' &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take only part of the bytes; the loop goes on with the rest.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, yet the caller reports the failure from it.
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A name no other writer uses at the same moment; hidden, so that folder
// readers pass over it.
std::string temporary_name() {
  // The process id separates running processes, the atomic counter the threads and calls within
  // one.
  static std::atomic<unsigned> counter{0};
  return ".zembrik-holvane-" + std::to_string(process_id()) + "-" + std::to_string(counter++) + ".tmp";
}

}  // namespace

std::optional<fs::path> default_kept_runs_folder(const EnvironmentSource& env) {
  // Relative values are invalid in the base-directory rules and are ignored.
  if (auto xdg = environment_value(env::kXdgDataHome, env); xdg && fs::path(*xdg).is_absolute()) {
    return fs::path(*xdg) / "zembrik-holvane" / "runs";
  }
  if (auto home = environment_value(env::kHome, env); home && fs::path(*home).is_absolute()) {
    return fs::path(*home) / ".local" / "share" / "zembrik-holvane" / "runs";
  }
  return std::nullopt;
}

std::expected<void, KeepFailure> keep_file(const fs::path& dir, std::string_view name, std::string_view bytes,
                                           const std::function<void()>& before_naming) {
  if (!plain_name(name)) return failure(EINVAL);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(KeepFailure{KeepError::failed, ec.message()});
  const Descriptor folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return failure(errno);

  // A file without a name gets one only when complete; where the file system
  // cannot make one, a hidden temporary name stands in until the link.
  std::string temp;
  int fd = ::openat(folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) {
    // These codes are taken to mean that nameless files are unsupported here; any other error,
    // such as a full disk or missing permission, ends the attempt.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return failure(errno);
    temp = temporary_name();
    fd = ::openat(folder.get(), temp.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return failure(errno);
  }
  const Descriptor file(fd);
  auto drop_temp = [&] {
    if (!temp.empty()) ::unlinkat(folder.get(), temp.c_str(), 0);
  };
  if (!write_all(fd, bytes) || ::fdatasync(fd) != 0) {
    // Saved first, because removing the temporary name can overwrite errno.
    const int code = errno;
    drop_temp();
    // EEXIST would tell the caller that the name is taken, which a failed write does not show.
    return failure(code == EEXIST ? EIO : code);
  }
  if (before_naming) before_naming();

  // link, unlike rename, refuses an existing name.
  int linked;
  if (temp.empty()) {
    // A nameless file has no path to link from; following its descriptor's link in /proc reaches
    // it, so /proc must be mounted.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    linked = ::linkat(AT_FDCWD, self.c_str(), folder.get(), std::string(name).c_str(), AT_SYMLINK_FOLLOW);
  } else {
    linked = ::linkat(folder.get(), temp.c_str(), folder.get(), std::string(name).c_str(), 0);
  }
  const int code = errno;
  // After a successful link the file has two names, so this removes only the temporary one; after
  // a failed link it removes the file.
  drop_temp();
  if (linked != 0) return failure(code);
  ::fsync(folder.get());
  return {};
}

}  // namespace hv::platform
