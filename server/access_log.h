#pragma once
// One line per answered request, for the operator:
//   2027-01-03T10:46:33.123Z 198.51.100.7 GET /runs/abc 200 5120 3.4
// time (UTC), client address (after any trusted proxy), method, path, status,
// body bytes sent, duration in milliseconds. Fields are separated by single
// spaces, so the method and path have every byte that could end or fake a
// field or a line written as \xHH.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace hv::server {

struct AccessRecord {
  int64_t unix_ms = 0;  // when the answer was done
  std::string_view client;
  std::string_view method;
  std::string_view path;
  int status = 0;
  uint64_t bytes = 0;
  double duration_ms = 0;
};

// Control characters, space, backslash, DEL and every byte above 0x7e as
// \xHH; at most 1024 bytes of the text, then "...".
std::string escaped_field(std::string_view text);
// The line, with its newline.
std::string access_log_line(const AccessRecord& r);
// "2027-01-03T10:46:33.123Z"
std::string utc_ms_text(int64_t unix_ms);

// Where the lines go: standard error, a file (reopened on request, so that
// logrotate can move it away), or nowhere.
class AccessLog {
 public:
  // "" or "-": standard error; "off": nowhere; else a file, appended to.
  static std::expected<std::unique_ptr<AccessLog>, std::string> open(const std::string& target);
  ~AccessLog();
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  bool enabled() const { return mode_ != Mode::Off; }
  void write(const AccessRecord& r);
  // Opens the file afresh under its name; the old one is kept when that fails.
  std::expected<void, std::string> reopen();

 private:
  enum class Mode { Off, StandardError, File };
  AccessLog(Mode mode, std::string path, std::FILE* file);
  Mode mode_;
  std::string path_;
  std::mutex mutex_;
  std::FILE* file_;
};

}  // namespace hv::server
