#include "platform/scratch_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/linux/descriptor.h"

namespace hv::platform {
namespace {

std::unexpected<FileError> os_error(int code) { return std::unexpected(std::generic_category().message(code)); }
std::unexpected<FileError> last_error() { return os_error(errno); }

int fd_of(intptr_t handle) { return static_cast<int>(handle); }

// A file that outgrows the process's file-size limit would otherwise kill the
// process; ignored, the write fails with EFBIG and the test reports it like a
// full volume.
void ignore_file_size_signal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current{};
    if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGXFSZ, SIG_IGN);
  });
}

bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

void ScratchFile::close() {
  if (handle_ >= 0) ::close(fd_of(std::exchange(handle_, -1)));
}

std::expected<size_t, FileError> ScratchFile::read_at(uint64_t offset, std::span<std::byte> bytes) const {
  for (;;) {
    ssize_t n = ::pread(fd_of(handle_), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return last_error();
  }
}

std::expected<size_t, FileError> ScratchFile::write_at(uint64_t offset, std::span<const std::byte> bytes) const {
  for (;;) {
    ssize_t n = ::pwrite(fd_of(handle_), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return last_error();
  }
}

std::expected<void, FileError> ScratchFile::flush() const {
  if (::fdatasync(fd_of(handle_)) != 0) return last_error();
  return {};
}

std::expected<ScratchFile, FileError> ScratchFile::duplicate() const {
  int fd = ::fcntl(fd_of(handle_), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return last_error();
  return ScratchFile(fd, caching_);
}

std::expected<ScratchFile, FileError> create_scratch_file(const std::filesystem::path& dir, std::string_view name,
                                                         FileCaching caching) {
  ignore_file_size_signal();
  const int direct = caching == FileCaching::bypass ? O_DIRECT : 0;
  // O_EXCL keeps the unnamed file from ever being linked into the folder.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC | direct, 0600);
  if (fd >= 0) return ScratchFile(fd, caching);
  // EISDIR: a kernel that predates unnamed files; EOPNOTSUPP: a file system without them.
  if (errno != EOPNOTSUPP && errno != EISDIR) return last_error();
  return create_named_scratch_file(dir, name, caching);
}

std::expected<ScratchFile, FileError> create_named_scratch_file(const std::filesystem::path& dir,
                                                               std::string_view name, FileCaching caching) {
  ignore_file_size_signal();
  if (!plain_name(name)) return os_error(EINVAL);
  Descriptor folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return last_error();
  const std::string file_name(name);
  // Created without O_DIRECT: a file system that refuses it would otherwise
  // create the name and then fail the open, leaving the file behind.
  Descriptor file(::openat(folder.get(), file_name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0600));
  if (file.get() < 0) return last_error();
  if (::unlinkat(folder.get(), file_name.c_str(), 0) != 0) {
    int code = errno;
    return os_error(code);
  }
  if (caching == FileCaching::bypass) {
    int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags | O_DIRECT) != 0) return last_error();
  }
  return ScratchFile(file.release(), caching);
}

uint32_t process_id() { return static_cast<uint32_t>(::getpid()); }

}  // namespace hv::platform
