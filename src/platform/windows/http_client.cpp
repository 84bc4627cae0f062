#include "platform/http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <memory>

#include "platform/windows/win32.h"

namespace hv::platform {
namespace {

struct InternetCloser {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

using Clock = std::chrono::steady_clock;

// WinHTTP's own texts live in its module; the system's table has the rest.
std::string winhttp_error_text(DWORD code) {
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    std::string text = win32::message_text(code, GetModuleHandleW(L"winhttp.dll"));
    if (!text.empty()) return text;
    if (code == ERROR_WINHTTP_TIMEOUT) return "the operation timed out";
    if (code == ERROR_WINHTTP_SECURE_FAILURE) return "the server's certificate was not accepted";
    return "WinHTTP error " + std::to_string(code);
  }
  return win32::error_text(code);
}

std::unexpected<std::string> failure() { return std::unexpected(winhttp_error_text(GetLastError())); }

int milliseconds(long long ms) { return static_cast<int>(std::clamp<long long>(ms, 1, 0x7FFFFFFF)); }

// The client's two limits: connecting within `connect_timeout`, and the
// whole exchange within `total_timeout`. WinHTTP limits each step, so every
// step gets what is left of the total.
class Deadline {
 public:
  explicit Deadline(const HttpOptions& o)
      : end_(Clock::now() + o.total_timeout), connect_ms_(milliseconds(o.connect_timeout.count())) {}

  bool limit_next_step(HINTERNET request) const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
    if (left <= 0) {
      SetLastError(ERROR_WINHTTP_TIMEOUT);
      return false;
    }
    const int step = milliseconds(left);
    const int connect = std::min(step, connect_ms_);
    // The wait for the reply's headers has a limit of its own.
    DWORD headers = static_cast<DWORD>(step);
    return WinHttpSetTimeouts(request, connect, connect, step, step) &&
           WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers, sizeof headers);
  }

 private:
  Clock::time_point end_;
  int connect_ms_;
};

struct Address {
  std::wstring host;
  std::wstring path;  // with the query
  INTERNET_PORT port = 0;
  bool secure = false;
};

std::expected<Address, std::string> crack(const std::string& url) {
  const std::wstring wide = win32::widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return failure();
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return std::unexpected(std::string("only http and https addresses are followed"));
  }
  Address a;
  a.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  a.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  a.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (a.path.empty()) a.path = L"/";
  a.port = parts.nPort;
  a.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return a;
}

// The body up to the limit; none when it is longer or cannot be read in full.
std::optional<std::string> read_body(HINTERNET request, const Deadline& deadline, size_t limit) {
  std::string body;
  char chunk[8192];
  for (;;) {
    DWORD n = 0;
    if (!deadline.limit_next_step(request) || !WinHttpReadData(request, chunk, sizeof chunk, &n)) return std::nullopt;
    if (n == 0) return body;
    if (n > limit - body.size()) return std::nullopt;
    body.append(chunk, n);
  }
}

}  // namespace

std::expected<HttpReply, std::string> http_post(const std::string& url, const std::vector<HttpHeader>& headers,
                                                std::string_view body, const HttpOptions& options) {
  // The system's certificate store is the only trust this client has.
  if (!options.ca_file.empty()) return std::unexpected(std::string("extra trust anchors are not supported here"));
  auto address = crack(url);
  if (!address) return std::unexpected(address.error());
  if (body.size() > 0xFFFFFFFFu) return std::unexpected(std::string("request body too large"));
  const Deadline deadline(options);

  // No agent here: the caller's User-Agent header goes out as given.
  Internet session(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return failure();
  Internet connection(WinHttpConnect(session.get(), address->host.c_str(), address->port, 0));
  if (!connection) return failure();
  Internet request(WinHttpOpenRequest(connection.get(), L"POST", address->path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, address->secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return failure();
  DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
  if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects)) {
    return failure();
  }

  std::wstring header_block;
  for (const auto& [name, value] : headers) header_block += win32::widen(name + ": " + value + "\r\n");
  if (!header_block.empty() &&
      !WinHttpAddRequestHeaders(request.get(), header_block.c_str(), static_cast<DWORD>(header_block.size()),
                                WINHTTP_ADDREQ_FLAG_ADD)) {
    return failure();
  }

  const auto size = static_cast<DWORD>(body.size());
  if (!deadline.limit_next_step(request.get()) ||
      !WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, const_cast<char*>(body.data()), size, size,
                          0) ||
      !deadline.limit_next_step(request.get()) || !WinHttpReceiveResponse(request.get(), nullptr)) {
    return failure();
  }

  HttpReply reply;
  DWORD status = 0;
  DWORD status_size = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
    return failure();
  }
  reply.status = static_cast<long>(status);
  // Once the status is in, a body that is too long, cut off or too slow
  // leaves a reply whose body is unreadable.
  reply.body = read_body(request.get(), deadline, options.body_limit).value_or(std::string());
  return reply;
}

}  // namespace hv::platform
