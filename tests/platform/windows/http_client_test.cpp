#include "platform/http_client.h"

#include <winsock2.h>
#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace hv::platform {
namespace {

using namespace std::chrono_literals;

// A one-connection HTTP server on 127.0.0.1: it reads one request (headers
// and a Content-Length body), keeps it, and sends `reply` as it stands (or
// nothing at all, until the client gives up, when `reply` is empty).
class OneShotServer {
 public:
  explicit OneShotServer(std::string reply) : reply_(std::move(reply)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    listen(listener_, 1);
    thread_ = std::thread([this] { serve(); });
  }
  ~OneShotServer() {
    closesocket(listener_);
    thread_.join();
    WSACleanup();
  }

  std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Request line, headers and body as they arrived.
  const std::string& request() const { return request_; }

 private:
  void serve() {
    SOCKET client = accept(listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET) return;
    char chunk[4096];
    size_t body_at = std::string::npos;
    size_t length = 0;
    for (;;) {
      if (body_at != std::string::npos && request_.size() >= body_at + length) break;
      const int n = recv(client, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      request_.append(chunk, n);
      if (body_at == std::string::npos && (body_at = request_.find("\r\n\r\n")) != std::string::npos) {
        body_at += 4;
        const size_t at = request_.find("Content-Length: ");
        if (at != std::string::npos && at < body_at) length = std::stoul(request_.substr(at + 16));
      }
    }
    if (reply_.empty()) {
      // Silent: wait for the client to hang up, or for a client that keeps
      // the connection for later to be left behind.
      DWORD limit_ms = 15000;
      setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit_ms), sizeof limit_ms);
      while (recv(client, chunk, sizeof chunk, 0) > 0) {
      }
    } else {
      send(client, reply_.data(), static_cast<int>(reply_.size()), 0);
      shutdown(client, SD_SEND);
    }
    closesocket(client);
  }

  std::string reply_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::string request_;
  std::thread thread_;
};

std::string response(int status, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

const std::vector<HttpHeader> kHeaders = {
    {"Content-Type", "application/json"}, {"X-HV-Signature", "abc123"}, {"User-Agent", "ZembrikHolvane/2.0"}};

TEST(HttpClient, PostsTheBodyWithTheHeadersInOrder) {
  OneShotServer server(response(201, R"({"id":"r1"})"));
  const std::string body = R"({"a":"\u00e9","b":[1,2]})";
  auto reply = http_post(server.url("/api/v1/benchmarks?x=1"), kHeaders, body, {});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 201);
  EXPECT_EQ(reply->body, R"({"id":"r1"})");
  const std::string& r = server.request();
  EXPECT_TRUE(r.starts_with("POST /api/v1/benchmarks?x=1 HTTP/1.1\r\n")) << r;
  EXPECT_TRUE(r.ends_with("\r\n\r\n" + body)) << r;
  const size_t type = r.find("Content-Type: application/json\r\n");
  const size_t signature = r.find("X-HV-Signature: abc123\r\n");
  const size_t agent = r.find("User-Agent: ZembrikHolvane/2.0\r\n");
  ASSERT_NE(type, std::string::npos);
  ASSERT_NE(signature, std::string::npos);
  ASSERT_NE(agent, std::string::npos);
  EXPECT_LT(type, signature);
  EXPECT_LT(signature, agent);
  // One agent only: the client adds none of its own.
  EXPECT_EQ(r.find("User-Agent:", agent + 1), std::string::npos);
}

TEST(HttpClient, RepliesOfEveryStatusAreValues) {
  struct Case {
    std::string reply;
    long status;
    std::string body;
    size_t limit;
  };
  const Case cases[] = {
      {response(500, "<html>oops</html>"), 500, "<html>oops</html>", 1 << 20},
      {response(429, R"({"error":"slow down"})"), 429, R"({"error":"slow down"})", 1 << 20},
      // A redirect is not followed: its own status comes back.
      {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:9/\r\nContent-Length: 0\r\n\r\n", 302, "", 1 << 20},
      // Longer than the limit: the status stands, the body is unreadable.
      {response(200, std::string(5000, 'x')), 200, "", 1024},
  };
  for (const Case& c : cases) {
    OneShotServer server(c.reply);
    HttpOptions options;
    options.body_limit = c.limit;
    auto reply = http_post(server.url("/"), kHeaders, "{}", options);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body, c.body);
  }
}

TEST(HttpClient, FailuresAreTexts) {
  // A server that never answers is given up at the total time limit.
  OneShotServer silent("");
  HttpOptions quick;
  quick.total_timeout = 500ms;
  const auto start = std::chrono::steady_clock::now();
  auto timed_out = http_post(silent.url("/"), kHeaders, "{}", quick);
  ASSERT_FALSE(timed_out);
  EXPECT_FALSE(timed_out.error().empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  for (const char* url : {"file:///C:/windows/win.ini", "ftp://127.0.0.1/", "not a url"}) {
    auto r = http_post(url, kHeaders, "{}", {});
    ASSERT_FALSE(r) << url;
    EXPECT_FALSE(r.error().empty()) << url;
  }

  HttpOptions extra_anchor;
  extra_anchor.ca_file = "C:\\ca.pem";
  EXPECT_FALSE(http_post("https://127.0.0.1:9/", kHeaders, "{}", extra_anchor));
}

// A server whose certificate no trusted authority issued is refused before
// anything is sent. The TLS server runs outside Wine: its address comes from
// HV_TEST_UNTRUSTED_TLS_URL (scripts/test-windows starts one).
TEST(HttpClient, UntrustedCertificatesAreRefused) {
  const char* url = std::getenv("HV_TEST_UNTRUSTED_TLS_URL");
  if (!url) GTEST_SKIP() << "HV_TEST_UNTRUSTED_TLS_URL is not set";
  auto r = http_post(url, kHeaders, "{}", {});
  ASSERT_FALSE(r) << "status " << r->status;
  EXPECT_FALSE(r.error().empty());
}

}  // namespace
}  // namespace hv::platform
