/*
 * Lists mounted file systems and their sizes. The mount table is split into lines and fields, its
 * escapes are decoded, and each resulting entry is then measured with statvfs through the root.
 * The table supplies names, device and type; statvfs supplies only the byte counts.
 */
#include "platform/volumes.h"

#include <sys/statvfs.h>

#include "platform/text_file.h"

namespace hv::platform {
namespace {

// Mount tables escape space, tab, newline and backslash as \ooo.
std::string unescape_octal(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Needs the backslash and three more characters in range; "\040" gives 0 * 64 + 4 * 8 + 0 =
    // 32, a space. Anything else is copied unchanged.
    if (s[i] == '\\' && s.size() - i >= 4) {
      auto oct = [](char c) { return c >= '0' && c <= '7'; };
      if (oct(s[i + 1]) && oct(s[i + 2]) && oct(s[i + 3])) {
        out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Runs of spaces count as one separator, so no field is empty. The fields are views into `line`
// and must not outlive its text.
std::vector<std::string_view> split_spaces(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    size_t end = line.find(' ');
    fields.push_back(line.substr(0, end));
    if (end == std::string_view::npos) break;
    line.remove_prefix(end);
  }
  return fields;
}

}  // namespace

std::vector<MountEntry> parse_mount_table(std::string_view text) {
  // id parent major:minor root mount-point options [optional...] - type source super-options
  std::vector<MountEntry> mounts;
  for (std::string_view line : Lines(text)) {
    std::vector<std::string_view> f = split_spaces(line);
    size_t dash = 0;
    // The six leading fields are fixed, so the search for the separator starts after them, and a
    // mount point named "-" is not mistaken for it.
    for (size_t i = 6; i < f.size(); ++i) {
      if (f[i] == "-") {
        dash = i;
        break;
      }
    }
    // Zero means no separator was found; the type must follow it, while a missing source only
    // leaves `device` unset.
    if (dash == 0 || dash + 1 >= f.size()) continue;
    MountEntry m;
    m.device_number = std::string(f[2]);
    m.mount_point = unescape_octal(f[4]);
    m.fs_type = unescape_octal(f[dash + 1]);
    if (dash + 2 < f.size()) m.device = unescape_octal(f[dash + 2]);
    mounts.push_back(std::move(m));
  }
  return mounts;
}

std::vector<MountEntry> read_mount_table(const std::filesystem::path& root) {
  auto text = read_text_lines(under_root(root, "/proc/self/mountinfo"));
  return text ? parse_mount_table(*text) : std::vector<MountEntry>{};
}

std::optional<Volume> volume_of(const std::filesystem::path& path) {
  struct statvfs s{};
  if (statvfs(path.c_str(), &s) != 0) return std::nullopt;
  Volume v;
  v.mount_point = path.string();
  // Block counts are in units of f_frsize, and widening first keeps the product in 64 bits.
  // Available space uses f_bavail, which excludes blocks reserved for privileged users.
  v.total_bytes = static_cast<uint64_t>(s.f_blocks) * s.f_frsize;
  v.available_bytes = static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
  return v;
}

std::vector<Volume> list_volumes(const std::filesystem::path& root) {
  std::vector<Volume> volumes;
  for (MountEntry& m : read_mount_table(root)) {
    Volume v;
    // A mount that cannot be measured is still listed. On success this also copies the path below
    // the root, so the table's own mount point must be assigned afterwards.
    if (auto sized = volume_of(under_root(root, m.mount_point))) v = *sized;
    v.mount_point = std::move(m.mount_point);
    v.device = std::move(m.device);
    v.fs_type = std::move(m.fs_type);
    volumes.push_back(std::move(v));
  }
  return volumes;
}

std::optional<Volume> system_volume(const std::filesystem::path& root) {
  auto v = volume_of(root);
  if (v) v->mount_point = std::string(1, '/');  // GCC 12 warns falsely on assigning "/"
  return v;
}

}  // namespace hv::platform
