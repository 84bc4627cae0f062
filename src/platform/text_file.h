#pragma once
// Bounded reads of small system text files. Outside data: a file larger than
// the limit is cut at it, a missing file gives nothing.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace hv::platform {

inline constexpr size_t kSmallFileLimit = 1 << 20;
// A processor table holds a block per logical processor: several MiB on large servers.
inline constexpr size_t kCpuinfoLimit = 4 << 20;

// At most `limit` bytes of the file.
std::optional<std::string> read_text_file(const std::filesystem::path& path, size_t limit = kSmallFileLimit);

// For line-oriented texts (procfs tables, udev entries): a file above the
// limit keeps only the lines that end within it, so that no reader ever sees
// a number or a name cut in half.
std::optional<std::string> read_text_lines(const std::filesystem::path& path, size_t limit = kSmallFileLimit);

// The file's first line without trailing white space; empty when unreadable.
std::string read_first_line(const std::filesystem::path& path);

// `path` taken relative to `root` ("/proc/stat" under "/tmp/x" is "/tmp/x/proc/stat").
std::filesystem::path under_root(const std::filesystem::path& root, std::string_view path);

// The lines of a text without their '\n'; a last line without one counts,
// an empty text has none: for (std::string_view line : Lines(text)).
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}

  class iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    explicit iterator(std::string_view rest) : rest_(rest) { cut(); }
    std::string_view operator*() const { return line_; }
    iterator& operator++() {
      rest_.remove_prefix(std::min(rest_.size(), line_.size() + 1));
      cut();
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    // Iterators over one text meet when as much of it is left.
    bool operator==(const iterator& other) const { return rest_.size() == other.rest_.size(); }

   private:
    void cut() { line_ = rest_.substr(0, rest_.find('\n')); }
    std::string_view rest_;
    std::string_view line_;
  };

  iterator begin() const { return text_.empty() ? end() : iterator(text_); }
  iterator end() const { return iterator(text_.substr(text_.size())); }

 private:
  std::string_view text_;
};

}  // namespace hv::platform
