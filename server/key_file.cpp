/*
 * Loads the upload key in two stages. read_key_file opens the path, checks the open file's type,
 * mode and size and reads it into memory, then hands the text to parse_upload_key, which tests the
 * length and the characters. Either stage can end in a reason instead of a key, and read_key_file
 * puts the path in front of it.
 */
#include "server/key_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/text.h"

namespace hv::server {
namespace {

constexpr size_t kKeyLength = 48;
// A key file holds one key and perhaps a newline; anything much longer is
// not a key file.
constexpr size_t kKeyFileLimit = 4096;

// Closes the descriptor on every return path of read_key_file; the -1 of a failed open is left
// alone.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<std::string, std::string> parse_upload_key(std::string_view text) {
  const std::string_view key = trim(text);
  bool well_formed = key.size() == kKeyLength;
  for (char c : key) well_formed = well_formed && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  if (!well_formed) return std::unexpected("it does not hold a key of 48 lowercase hexadecimal characters");
  return std::string(key);
}

std::expected<std::string, std::string> read_key_file(const std::filesystem::path& path) {
  auto refuse = [&](std::string_view why) {
    return std::unexpected(fmt::format("cannot use the key file {}: {}", path.string(), why));
  };
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) return refuse(std::strerror(errno));
  // Checked on the open file, so the answer is about the file that is read.
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return refuse(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return refuse("it is not a regular file");
  // Mode 0640 is refused for its group read bit, while 0600 and 0400 pass.
  if ((st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
    return refuse(fmt::format(
        "other users can read or change it (mode {:04o}); anyone who reads the key can sign uploads. "
        "Make it readable by its owner only (chmod 600)",
        st.st_mode & 07777));
  }
  if (st.st_size > static_cast<off_t>(kKeyFileLimit)) return refuse("it is far longer than a key");
  std::string text(kKeyFileLimit, '\0');
  size_t used = 0;
  // read may deliver less than was asked for, so the loop goes on until end of file or a full
  // buffer; an interrupting signal only causes another try.
  while (used < text.size()) {
    const ssize_t n = ::read(file.fd, text.data() + used, text.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(std::strerror(errno));
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  text.resize(used);
  auto key = parse_upload_key(text);
  if (!key) return refuse(key.error());
  return key;
}

}  // namespace hv::server
