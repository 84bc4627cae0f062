#include "platform/text_file.h"

#include <fstream>

#include "core/text.h"

namespace hv::platform {

std::optional<std::string> read_text_file(const std::filesystem::path& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char buf[4096];
  while (text.size() < limit && in.read(buf, sizeof buf), in.gcount() > 0) {
    text.append(buf, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  if (text.size() > limit) text.resize(limit);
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
  return root / path;
}

}  // namespace hv::platform
