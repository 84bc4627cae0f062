/*
 * Reads small text files up to a size limit, whole, by complete lines or first line only, and
 * places absolute paths below a root.
 */
#include "platform/text_file.h"

#include <fstream>

#include "core/text.h"

namespace hv::platform {

std::optional<std::string> read_text_file(const std::filesystem::path& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char buf[4096];
  // Reads until the data ends instead of asking for a size first, as procfs files report a size of
  // zero.
  while (text.size() < limit) {
    in.read(buf, static_cast<std::streamsize>(std::min(sizeof buf, limit - text.size())));
    if (in.gcount() <= 0) break;
    text.append(buf, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  return text;
}

std::optional<std::string> read_text_lines(const std::filesystem::path& path, size_t limit) {
  // One byte past the limit tells a file of exactly `limit` bytes from a longer one.
  auto text = read_text_file(path, limit == SIZE_MAX ? limit : limit + 1);
  if (!text || text->size() <= limit) return text;
  // Searches only the bytes within the limit. With limit 4, "ab\ncd" is cut to "ab\n"; for limit 0
  // the position wraps, hence the separate test below.
  const size_t last_newline = text->rfind('\n', limit - 1);
  text->resize(last_newline == std::string::npos || limit == 0 ? 0 : last_newline + 1);
  return text;
}

std::string read_first_line(const std::filesystem::path& path) {
  auto text = read_text_file(path, 64 * 1024);
  if (!text) return {};
  std::string_view v(*text);
  v = v.substr(0, v.find('\n'));
  return std::string(trim(v));
}

std::filesystem::path under_root(const std::filesystem::path& root, std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // Joining an absolute path would replace the root, so the leading slashes had to go.
  return root / path;
}

}  // namespace hv::platform
