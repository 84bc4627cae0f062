#include "server/key_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/text.h"

namespace hv::server {
namespace {

constexpr size_t kKeyLength = 48;
// A key file holds a few keys, one a line; anything much longer is not a
// key file.
constexpr size_t kKeyFileLimit = 65536;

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

namespace {

bool is_key_name(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    out.push_back(line.substr(i, end - i));
    i = end;
  }
  return out;
}

std::expected<UploadKey, std::string> parse_key_line(std::string_view line) {
  const std::vector<std::string_view> f = fields(line);
  if (f.size() < 2 || f.size() > 3 || (f.size() == 3 && f[2] != "revoked")) {
    return std::unexpected("it is not NAME KEY or NAME KEY revoked");
  }
  if (!is_key_name(f[0])) {
    return std::unexpected("its name is not 1 to 32 letters, digits, '.', '_' or '-'");
  }
  auto key = parse_upload_key(f[1]);
  if (!key) return std::unexpected(key.error());
  return UploadKey{std::string(f[0]), *key, f.size() == 3};
}

}  // namespace

std::expected<KeyRing, std::string> parse_key_ring(std::string_view text) {
  if (auto bare = parse_upload_key(text)) return KeyRing{{std::string(kDefaultKeyName), *bare, false}};
  KeyRing ring;
  size_t number = 0;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim(text.substr(start, end - start));
    ++number;
    start = end + 1;
    if (line.empty() || line.starts_with('#')) continue;
    auto key = parse_key_line(line);
    if (!key) return std::unexpected(fmt::format("line {}: {}", number, key.error()));
    for (const UploadKey& k : ring) {
      if (k.name == key->name) return std::unexpected(fmt::format("line {}: the name {} is given twice", number, k.name));
      if (k.key == key->key) return std::unexpected(fmt::format("line {}: its key is that of {} again", number, k.name));
    }
    ring.push_back(std::move(*key));
  }
  if (ring.empty()) return std::unexpected("it does not hold a key of 48 lowercase hexadecimal characters");
  return ring;
}

std::expected<void, std::string> revoke_keys(KeyRing& ring, std::string_view names) {
  for (size_t start = 0; start <= names.size();) {
    size_t end = names.find(',', start);
    if (end == std::string_view::npos) end = names.size();
    const std::string_view name = trim(names.substr(start, end - start));
    start = end + 1;
    if (name.empty()) continue;
    auto it = std::find_if(ring.begin(), ring.end(), [&](const UploadKey& k) { return k.name == name; });
    if (it == ring.end()) return std::unexpected(fmt::format("--revoked-keys: the key file has no key named {}", name));
    it->revoked = true;
  }
  return {};
}

namespace {

// The file's text, when it is a file only its owner may read or change.
std::expected<std::string, std::string> read_private_file(const std::filesystem::path& path) {
  auto refuse = [&](std::string_view why) {
    return std::unexpected(fmt::format("cannot use the key file {}: {}", path.string(), why));
  };
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) return refuse(std::strerror(errno));
  // Checked on the open file, so the answer is about the file that is read.
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return refuse(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return refuse("it is not a regular file");
  if ((st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
    return refuse(fmt::format(
        "other users can read or change it (mode {:04o}); anyone who reads the key can sign uploads. "
        "Make it readable by its owner only (chmod 600)",
        st.st_mode & 07777));
  }
  if (st.st_size > static_cast<off_t>(kKeyFileLimit)) return refuse("it is far longer than a key");
  std::string text(kKeyFileLimit, '\0');
  size_t used = 0;
  while (used < text.size()) {
    const ssize_t n = ::read(file.fd, text.data() + used, text.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(std::strerror(errno));
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  text.resize(used);
  return text;
}

}  // namespace

std::expected<std::string, std::string> read_key_file(const std::filesystem::path& path) {
  auto text = read_private_file(path);
  if (!text) return std::unexpected(text.error());
  auto key = parse_upload_key(*text);
  if (!key) return std::unexpected(fmt::format("cannot use the key file {}: {}", path.string(), key.error()));
  return key;
}

std::expected<KeyRing, std::string> read_key_ring(const std::filesystem::path& path) {
  auto text = read_private_file(path);
  if (!text) return std::unexpected(text.error());
  auto ring = parse_key_ring(*text);
  if (!ring) return std::unexpected(fmt::format("cannot use the key file {}: {}", path.string(), ring.error()));
  return ring;
}

}  // namespace hv::server
