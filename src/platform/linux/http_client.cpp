#include "platform/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace hv::platform {
namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// What the callbacks learn while the reply arrives.
struct Transfer {
  CURL* curl = nullptr;
  size_t body_limit = 0;
  std::string body;
  bool headers_done = false;  // the final (non-1xx) header block has ended
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) t->headers_done = true;
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (bytes > t->body_limit - t->body.size()) {
    // Returning short stops the transfer; the body then counts as unreadable.
    return 0;
  }
  t->body.append(data, bytes);
  return bytes;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::expected<HttpReply, std::string> http_post(const std::string& url, const std::vector<HttpHeader>& headers,
                                                std::string_view body, const HttpOptions& options) {
  global_init();
  EasyHandle curl(curl_easy_init());
  if (!curl) return std::unexpected("could not create an HTTP client");

  HeaderList list;
  auto append = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (!next) return false;
    list.release();
    list.reset(next);
    return true;
  };
  for (const auto& [name, value] : headers) {
    if (!append(name + ": " + value)) return std::unexpected("out of memory");
  }
  // A bare "Expect:" keeps the client from holding the body back for a
  // 100-continue round trip that some servers never answer.
  if (!append("Expect:")) return std::unexpected("out of memory");

  Transfer t;
  t.curl = curl.get();
  t.body_limit = options.body_limit;
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  const CURLcode code = curl_easy_perform(c);
  HttpReply reply;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  if (code == CURLE_OK) {
    reply.body = std::move(t.body);
    return reply;
  }
  // Once the status and headers are in, a failure while reading the body
  // (too long, cut off, too slow) leaves a reply whose body is unreadable.
  if (t.headers_done) return reply;
  return std::unexpected(error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(code)));
}

}  // namespace hv::platform
