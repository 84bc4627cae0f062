#include "server/access_log.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace hv::server {

std::string escaped_field(std::string_view text) {
  constexpr size_t kMaxBytes = 1024;
  std::string out;
  for (unsigned char c : text.substr(0, kMaxBytes)) {
    if (c <= 0x20 || c >= 0x7f || c == '\\') out += fmt::format("\\x{:02x}", c);
    else out += static_cast<char>(c);
  }
  if (text.size() > kMaxBytes) out += "...";
  if (out.empty()) out = "-";
  return out;
}

std::string utc_ms_text(int64_t unix_ms) {
  const std::time_t t = static_cast<std::time_t>(unix_ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return fmt::format("{}.{:03d}Z", buf, static_cast<int>(unix_ms % 1000));
}

std::string access_log_line(const AccessRecord& r) {
  return fmt::format("{} {} {} {} {} {} {:.1f}\n", utc_ms_text(r.unix_ms), r.client.empty() ? "-" : r.client,
                     escaped_field(r.method), escaped_field(r.path), r.status, r.bytes, r.duration_ms);
}

AccessLog::AccessLog(Mode mode, std::string path, std::FILE* file)
    : mode_(mode), path_(std::move(path)), file_(file) {}

AccessLog::~AccessLog() {
  if (mode_ == Mode::File && file_ != nullptr) std::fclose(file_);
}

std::expected<std::unique_ptr<AccessLog>, std::string> AccessLog::open(const std::string& target) {
  if (target == "off") return std::unique_ptr<AccessLog>(new AccessLog(Mode::Off, "", nullptr));
  if (target.empty() || target == "-") {
    return std::unique_ptr<AccessLog>(new AccessLog(Mode::StandardError, "", stderr));
  }
  std::FILE* file = std::fopen(target.c_str(), "ae");
  if (file == nullptr) {
    return std::unexpected(fmt::format("cannot open the access log {}: {}", target, std::strerror(errno)));
  }
  return std::unique_ptr<AccessLog>(new AccessLog(Mode::File, target, file));
}

void AccessLog::write(const AccessRecord& r) {
  if (mode_ == Mode::Off) return;
  const std::string line = access_log_line(r);
  std::lock_guard lock(mutex_);
  // One write per line, so that lines of several threads never interleave
  // and a line is in the file as soon as its request is done.
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

std::expected<void, std::string> AccessLog::reopen() {
  if (mode_ != Mode::File) return {};
  std::FILE* fresh = std::fopen(path_.c_str(), "ae");
  if (fresh == nullptr) {
    return std::unexpected(fmt::format("cannot reopen the access log {}: {}", path_, std::strerror(errno)));
  }
  std::lock_guard lock(mutex_);
  std::fclose(file_);
  file_ = fresh;
  return {};
}

}  // namespace hv::server
