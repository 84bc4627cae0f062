// The front end against clients that do not play by the rules: framing that
// reads two ways, bodies that are not JSON, heads that never end or trickle,
// many connections from one address, and more seeds or uploads than one
// address or all clients together may have.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "core/hashes.h"
#include "http_probe.h"
#include "running_server.h"
#include "test_databases.h"
#include "upload/protocol.h"

namespace hv::server {
namespace {

using namespace std::chrono_literals;
using testing::round_trip;
using testing::raw_post;

class Front : public ::testing::Test {
 protected:
  void start(HttpSettings http, ServicePolicy policy = {}) {
    auto store = open_store(testing::fresh_database(testing::StoreKind::Sqlite));
    ASSERT_TRUE(store) << store.error();
    store_ = std::move(*store);
    policy.min_run_seconds = 0;
    server_ = std::make_unique<testing::RunningServer>(*store_, policy, system_seconds, http);
    port_ = testing::port_of(server_->base());
  }

  // A signed seed request for `machine`, as the program sends it.
  static std::string seed_request(const std::string& machine) {
    const std::string body = seed_request_body(machine);
    return raw_post("/api/v1/benchmarks/seed",
                    "Content-Type: application/json\r\nX-HV-Signature: " + sign_body(testing::kTestKey, body) +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n",
                    body);
  }

  static std::string signed_upload(const std::string& body) {
    return raw_post("/api/v1/benchmarks",
                    "Content-Type: application/json\r\nX-HV-Signature: " + sign_body(testing::kTestKey, body) +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n",
                    body);
  }

  static std::string unsigned_upload() {
    return raw_post("/api/v1/benchmarks", "Content-Type: application/json\r\nContent-Length: 2\r\n", "{}");
  }

  std::unique_ptr<Store> store_;
  std::unique_ptr<testing::RunningServer> server_;
  int port_ = 0;
};

TEST_F(Front, FramingThatReadsTwoWaysAndBodiesThatAreNotJson) {
  HttpSettings http = testing::open_limits();
  http.body_limit = 4096;
  start(http);
  const std::string multipart = "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n{}\r\n--b--\r\n";
  const std::string big_chunks = [] {
    std::string s;
    for (int i = 0; i < 16; ++i) s += "400\r\n" + std::string(1024, ' ') + "\r\n";
    return s + "0\r\n\r\n";
  }();
  struct Case {
    const char* what;
    std::string request;
    int status;  // 0: closed without an answer
  };
  const Case cases[] = {
      {"two lengths that differ",
       raw_post("/api/v1/benchmarks", "Content-Type: application/json\r\nContent-Length: 2\r\nContent-Length: 3\r\n",
                "{} "),
       400},
      {"the same length twice",
       raw_post("/api/v1/benchmarks", "Content-Type: application/json\r\nContent-Length: 2\r\nContent-Length: 2\r\n",
                "{}"),
       400},
      {"a length and a transfer coding",
       raw_post("/api/v1/benchmarks",
                "Content-Type: application/json\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n",
                "2\r\n{}\r\n0\r\n\r\n"),
       400},
      {"a signed multipart form",
       raw_post("/api/v1/benchmarks",
                "Content-Type: multipart/form-data; boundary=b\r\nX-HV-Signature: " +
                    sign_body(testing::kTestKey, multipart) + "\r\nContent-Length: " +
                    std::to_string(multipart.size()) + "\r\n",
                multipart),
       415},
      {"no content type", raw_post("/api/v1/benchmarks/seed", "Content-Length: 2\r\n", "{}"), 415},
      {"plain text", raw_post("/api/v1/benchmarks", "Content-Type: text/plain\r\nContent-Length: 2\r\n", "{}"), 415},
      {"a compressed body",
       raw_post("/api/v1/benchmarks", "Content-Type: application/json\r\nContent-Encoding: gzip\r\nContent-Length: 1\r\n",
                "x"),
       415},
      {"a stated length over the limit",
       raw_post("/api/v1/benchmarks", "Content-Type: application/json\r\nContent-Length: 2000000\r\n", ""), 413},
      // A body of unannounced length is read up to the limit and no further;
      // the head was accepted by then, so the connection is only closed.
      {"chunks past the limit",
       raw_post("/api/v1/benchmarks", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n", big_chunks),
       0},
      // What passes the front end reaches the service, which wants a signature.
      {"JSON with a charset",
       raw_post("/api/v1/benchmarks", "Content-Type: Application/JSON; charset=utf-8\r\nContent-Length: 2\r\n", "{}"),
       401},
      {"JSON in chunks within the limit",
       raw_post("/api/v1/benchmarks", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n",
                "2\r\n{}\r\n0\r\n\r\n"),
       401},
      {"a page with the wrong method", raw_post("/runs/abc", "Content-Type: application/json\r\nContent-Length: 2\r\n", "{}"),
       405},
      {"an upload with the wrong method", "GET /api/v1/benchmarks HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405},
      {"nothing there", "GET /elsewhere HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 404},
  };
  for (const Case& c : cases) {
    const testing::RawReply reply = round_trip(port_, c.request);
    EXPECT_EQ(reply.status, c.status) << c.what << "\n" << reply.head << "\n" << reply.body;
    if (c.status == 415 || c.status == 400) {
      EXPECT_TRUE(reply.body.starts_with("{\"error\":\"")) << c.what << ": " << reply.body;
      EXPECT_NE(reply.head.find("Connection: close"), std::string::npos) << c.what;
    }
  }
}

// A client that sends its whole body before it reads (as the program's own
// does, without waiting for "100 Continue") is still sending when a refusal
// from the head comes. Had the server closed at once, the rest of the body
// would meet a reset, and such a client gives up without reading the reply.
TEST_F(Front, ARefusedClientCanFinishSendingItsBody) {
  start(testing::open_limits());
  const struct {
    const char* what;
    std::string head;
    int status;
  } cases[] = {
      {"a stated length over the limit", "Content-Type: application/json\r\nContent-Length: 8388608\r\n", 413},
      {"plain text", "Content-Type: text/plain\r\nContent-Length: 8388608\r\n", 415},
  };
  const std::string body(8 << 20, ' ');
  for (const auto& c : cases) {
    const int fd = testing::connect_loopback(port_);
    ASSERT_GE(fd, 0);
    const std::string head = raw_post("/api/v1/benchmarks", c.head, "");
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    // The refusal comes first and the server lets go of the connection;
    // only then does the body follow.
    EXPECT_EQ(testing::read_reply(fd).status, c.status) << c.what;
    std::this_thread::sleep_for(200ms);
    size_t sent = 0;
    while (sent < body.size()) {
      const ssize_t n = ::send(fd, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    EXPECT_EQ(sent, body.size()) << c.what << ": " << std::strerror(errno);
    ::close(fd);
  }
  EXPECT_EQ(testing::http_get(server_->base(), "/elsewhere").status, 404);
}

// Sends `first`, then `piece(i)` every `every`, until the server answers or
// closes, or `limit` has passed; returns the answer, if any, and whether the
// server ended the exchange.
struct Trickled {
  testing::RawReply reply;
  bool ended = false;
};
Trickled trickle(int port, const std::string& first, const std::function<std::string(int)>& piece,
                 std::chrono::milliseconds every, std::chrono::seconds limit) {
  Trickled t;
  const int fd = testing::connect_loopback(port);
  if (fd < 0) return t;
  ::send(fd, first.data(), first.size(), MSG_NOSIGNAL);
  const auto end = std::chrono::steady_clock::now() + limit;
  for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
    const std::string p = piece(i);
    if (::send(fd, p.data(), p.size(), MSG_NOSIGNAL) < 0) {
      t.ended = true;
      break;
    }
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(every.count())) > 0) {
      t.reply = testing::read_reply(fd, 2s);
      t.ended = true;
      break;
    }
  }
  ::close(fd);
  return t;
}

TEST_F(Front, ARequestHasAByteAndATimeBudget) {
  HttpSettings http = testing::open_limits();
  http.head_bytes = 16384;
  http.head_time = 1s;
  http.body_time = 1s;
  start(http);
  std::string junk = "GET /elsewhere HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 4000; ++i) junk += "X-Junk-" + std::to_string(i) + ": aaaaaaaaaaaaaaaa\r\n";
  EXPECT_EQ(round_trip(port_, junk + "\r\n").status, 431);
  // However steadily it trickles, the head has its time and no more.
  const Trickled head = trickle(
      port_, "GET /elsewhere HTTP/1.1\r\n", [](int i) { return "X-Line-" + std::to_string(i) + ": x\r\n"; }, 100ms, 20s);
  EXPECT_TRUE(head.ended);
  EXPECT_EQ(head.reply.status, 408);
  EXPECT_EQ(head.reply.get_header_value("X-Content-Type-Options"), "nosniff");
  // So has the body after it: the connection is closed.
  const Trickled body = trickle(port_,
                                raw_post("/api/v1/benchmarks", "Content-Type: application/json\r\nContent-Length: 1000\r\n", ""),
                                [](int) { return std::string(" "); }, 100ms, 20s);
  EXPECT_TRUE(body.ended);
  EXPECT_EQ(body.reply.status, 0);
  // A connection that says nothing at all is answered the same way.
  const int idle = testing::connect_loopback(port_);
  EXPECT_EQ(testing::read_reply(idle).status, 408);
  ::close(idle);
  // And the server still answers.
  EXPECT_EQ(testing::http_get(server_->base(), "/elsewhere").status, 404);
}

// Which answers are ours, with the headers every answer of ours carries,
// and which libmicrohttpd makes itself before the request reaches us. A head
// may take 8192 bytes of memory: its bytes and 64 for each header line.
TEST_F(Front, OurAnswersCarryOurHeadersAndTheLibrarysOwnAreKnown) {
  HttpSettings http = testing::open_limits();
  http.head_bytes = 8192;
  start(http);
  // "GET /elsewhere HTTP/1.1", Host and one more line of filler taking
  // `memory` in all.
  const auto head_taking = [](size_t memory) {
    const std::string start = "GET /elsewhere HTTP/1.1\r\nHost: x\r\nX-Fill: ";
    return start + std::string(memory - 2 * 64 - start.size() - 4, 'a') + "\r\n\r\n";
  };
  const std::string post = "POST /api/v1/benchmarks HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
    bool ours;
  };
  const Case cases[] = {
      {"a head that takes its whole budget", head_taking(8192), 404, true},
      {"a head one byte over", head_taking(8193), 431, true},
      {"a head nearly twice too large", head_taking(15000), 431, true},
      {"a target too long on its own", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414, true},
      {"HTTP/1.1 without a Host", "GET /elsewhere HTTP/1.1\r\n\r\n", 400, true},
      {"two Host lines", "GET /elsewhere HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400, true},
      {"HTTP/1.0 without a Host", "GET /elsewhere HTTP/1.0\r\n\r\n", 404, true},
      // The library answers these before anything of ours is called.
      {"a head that fills the connection's memory", head_taking(20000), 431, false},
      {"a target that does not fit it", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414,
       false},
      {"a version that is no HTTP version", "GET /elsewhere HTTP/x.y\r\nHost: x\r\n\r\n", 400, false},
      {"a request line without a version", "GET /elsewhere\r\nHost: x\r\n\r\n", 400, false},
      {"HTTP/2.0", "GET /elsewhere HTTP/2.0\r\nHost: x\r\n\r\n", 505, false},
      {"HTTP/0.9", "GET /elsewhere HTTP/0.9\r\nHost: x\r\n\r\n", 505, false},
      {"a header line without a colon", "GET /elsewhere HTTP/1.1\r\nHost: x\r\nNo colon\r\n\r\n", 400, false},
      {"a length that is no number", post + "Content-Length: two\r\n\r\n{}", 400, false},
      {"a length past 64 bits", post + "Content-Length: 99999999999999999999999\r\n\r\n", 413, false},
      {"chunks that are not chunks", post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400, false},
  };
  for (const Case& c : cases) {
    const testing::RawReply reply = round_trip(port_, c.request);
    EXPECT_EQ(reply.status, c.status) << c.what << "\n" << reply.head;
    EXPECT_EQ(reply.get_header_value("X-Content-Type-Options") == "nosniff", c.ours) << c.what << "\n" << reply.head;
    if (c.ours) {
      EXPECT_EQ(reply.get_header_value("Content-Type"), "application/json") << c.what;
      EXPECT_TRUE(reply.body.starts_with("{\"error\":\"") || c.status == 404) << c.what << ": " << reply.body;
    }
  }
}

TEST_F(Front, AHeadThatTricklesIsClosedLongBeforeItsDeadline) {
  HttpSettings http = testing::open_limits();
  http.head_time = 600s;
  http.idle_time = 600s;
  start(http);
  // One short header line every 300 ms is far below 500 bytes a second.
  const auto line = [](int i) { return "X-Line-" + std::to_string(i) + ": x\r\n"; };
  const Trickled head = trickle(port_, "GET /elsewhere HTTP/1.1\r\n", line, 300ms, 20s);
  EXPECT_TRUE(head.ended);
  EXPECT_EQ(head.reply.status, 408);
}

TEST_F(Front, SlowClientsDoNotDelayOrdinaryOnes) {
  HttpSettings http = testing::open_limits();
  http.head_time = 600s;
  http.idle_time = 600s;
  start(http);
  std::atomic<bool> done{false};
  std::vector<std::thread> slow;
  for (int i = 0; i < 16; ++i) {
    slow.emplace_back([&] {
      const int fd = testing::connect_loopback(port_);
      ::send(fd, "GET /elsewhere HTTP/1.1\r\n", 25, MSG_NOSIGNAL);
      while (!done) {
        ::send(fd, "X-Slow: x\r\n", 11, MSG_NOSIGNAL);
        std::this_thread::sleep_for(100ms);
      }
      ::close(fd);
    });
  }
  std::this_thread::sleep_for(300ms);
  // The slow ones would hold their connections for ten minutes; this one is
  // answered meanwhile (the read gives up long before that).
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(round_trip(port_, "GET /elsewhere HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 10s).status, 404);
  }
  done = true;
  for (auto& t : slow) t.join();
}

TEST_F(Front, OneAddressCannotTakeEveryConnection) {
  HttpSettings http = testing::open_limits();
  http.max_connections = 8;
  http.connections_per_address = 4;
  // Each thread takes a share of the connections; with one, its share is
  // the whole, whichever thread the kernel would have handed a connection.
  http.threads = 1;
  start(http);
  const std::string get = "GET /elsewhere HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  std::vector<int> held;
  for (int i = 0; i < 4; ++i) held.push_back(testing::connect_loopback(port_, "127.0.0.1"));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(round_trip(port_, get, 3s, "127.0.0.1").status, 0) << "a fifth connection from one address";
  EXPECT_EQ(round_trip(port_, get, 10s, "127.0.0.2").status, 404) << "another address";
  for (int i = 0; i < 4; ++i) held.push_back(testing::connect_loopback(port_, "127.0.0.2"));
  std::this_thread::sleep_for(200ms);
  // The table is nearly full: the connection that has waited longest for its
  // head makes room, and the newcomer is answered.
  EXPECT_EQ(round_trip(port_, get, 10s, "127.0.0.3").status, 404) << "past seven eighths of the connections";
  EXPECT_EQ(testing::read_reply(held[0], 3s).status, 0);
  char byte = 0;
  EXPECT_EQ(::recv(held[0], &byte, 1, MSG_DONTWAIT), 0) << "the oldest connection was closed";
  for (int fd : held) ::close(fd);
  // Closed connections are given back.
  int status = 0;
  for (int i = 0; i < 50 && status == 0; ++i) {
    std::this_thread::sleep_for(100ms);
    status = round_trip(port_, get, 3s, "127.0.0.1").status;
  }
  EXPECT_EQ(status, 404);
}

TEST_F(Front, AReplayedSeedRequestCannotLockItsMachineOut) {
  HttpSettings http = testing::open_limits();
  http.limits.seeds_per_address = 2;
  ServicePolicy policy;
  policy.seeds_per_machine = 3;
  start(http, policy);
  const std::string machine = testing::test_machine_id(1);
  const std::string replayed = seed_request(machine);
  std::vector<int> statuses;
  for (int i = 0; i < 5; ++i) statuses.push_back(round_trip(port_, replayed, 20s, "127.0.0.2").status);
  EXPECT_EQ(statuses, (std::vector<int>{201, 201, 429, 429, 429}));
  EXPECT_EQ(round_trip(port_, seed_request(machine), 20s, "127.0.0.1").status, 201) << "the machine itself";
}

TEST_F(Front, SeedsForAllClientsAndUploadsPerAddressAreLimited) {
  HttpSettings http = testing::open_limits();
  http.limits.seeds_per_minute = 2;
  http.limits.uploads_per_address = 2;
  http.limits.refused_per_address = 4;
  start(http);
  // Requests without the key use up nothing of what everyone shares, nor
  // of their own address's budgets.
  const std::string unsigned_seed =
      raw_post("/api/v1/benchmarks/seed", "Content-Type: application/json\r\nContent-Length: 2\r\n", "{}");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(round_trip(port_, unsigned_seed).status, 401);
  EXPECT_EQ(round_trip(port_, seed_request(testing::test_machine_id(1))).status, 201);
  EXPECT_EQ(round_trip(port_, seed_request(testing::test_machine_id(2))).status, 201);
  EXPECT_EQ(round_trip(port_, seed_request(testing::test_machine_id(3)), 20s, "127.0.0.2").status, 503);

  // Refused requests have a budget of their own, past which the server no
  // longer checks the signatures of that address's requests.
  EXPECT_EQ(round_trip(port_, unsigned_upload()).status, 401);
  EXPECT_EQ(round_trip(port_, unsigned_upload()).status, 429);
  EXPECT_EQ(round_trip(port_, signed_upload("{}")).status, 429);
  EXPECT_EQ(round_trip(port_, unsigned_upload(), 20s, "127.0.0.2").status, 401);
  // Signed uploads take from their address's budget, whatever they hold.
  for (int status : {400, 400, 429}) EXPECT_EQ(round_trip(port_, signed_upload("{}"), 20s, "127.0.0.3").status, status);
  EXPECT_EQ(round_trip(port_, signed_upload("{}"), 20s, "127.0.0.2").status, 400);
}

TEST_F(Front, BehindATrustedProxyEachClientHasItsOwnBudgets) {
  HttpSettings http = testing::open_limits();
  http.limits.seeds_per_address = 2;
  http.connections_per_address = 2;
  http.max_connections = 64;
  http.threads = 1;
  http.trusted_proxies = *parse_trusted_proxies("127.0.0.1");
  start(http);
  auto via = [](const std::string& client, std::string request) {
    return request.insert(request.find("\r\n") + 2, "X-Forwarded-For: 192.0.2.250, " + client + "\r\n");
  };
  for (int client = 1; client <= 20; ++client) {
    const std::string address = "198.51.100." + std::to_string(client);
    std::vector<int> statuses;
    for (int i = 0; i < 3; ++i) {
      const std::string machine = testing::test_machine_id(static_cast<uint64_t>(client * 10 + i));
      statuses.push_back(round_trip(port_, via(address, seed_request(machine))).status);
    }
    EXPECT_EQ(statuses, (std::vector<int>{201, 201, 429})) << address;
  }
  // The headers of a client that is not the proxy are its own word.
  const std::string forged = via("198.51.100.77", seed_request(testing::test_machine_id(900)));
  EXPECT_EQ(round_trip(port_, forged, 20s, "127.0.0.2").status, 201);
  EXPECT_EQ(round_trip(port_, forged, 20s, "127.0.0.2").status, 201);
  EXPECT_EQ(round_trip(port_, via("198.51.100.78", seed_request(testing::test_machine_id(901))), 20s, "127.0.0.2")
                .status,
            429);
  // The proxy carries many clients' connections; another address does not.
  const std::string get = "GET /elsewhere HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  std::vector<int> held;
  for (int i = 0; i < 4; ++i) held.push_back(testing::connect_loopback(port_, "127.0.0.1"));
  for (int i = 0; i < 2; ++i) held.push_back(testing::connect_loopback(port_, "127.0.0.3"));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(round_trip(port_, get, 10s, "127.0.0.1").status, 404);
  EXPECT_EQ(round_trip(port_, get, 3s, "127.0.0.3").status, 0);
  for (int fd : held) ::close(fd);
}

// A request is counted once it is done, which may come a moment after its
// answer reached the client: a scrape is taken again until `line` is in it.
testing::RawReply scrape_until(const std::function<testing::RawReply()>& scrape, std::string_view line) {
  testing::RawReply reply = scrape();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (reply.body.find(line) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    reply = scrape();
  }
  return reply;
}

TEST_F(Front, TheOperatorSeesHealthMetricsAndOneLogLinePerRequest) {
  const auto log_path = std::filesystem::temp_directory_path() / ("hv-front-log-" + std::to_string(::getpid()));
  HttpSettings http = testing::open_limits();
  http.trusted_proxies = *parse_trusted_proxies("127.0.0.1");
  http.access_log = std::move(*AccessLog::open(log_path.string()));
  start(http);
  const testing::RawReply health = testing::http_get(server_->base(), "/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "ok\n");
  EXPECT_EQ(round_trip(port_, seed_request(testing::test_machine_id(1))).status, 201);
  const std::string metrics_get = "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
  const testing::RawReply local =
      scrape_until([&] { return round_trip(port_, metrics_get + "\r\n"); },
                   "zembrik_results_requests_total{route=\"healthz\",status=\"200\"} 1\n");
  EXPECT_EQ(local.status, 200);
  EXPECT_EQ(local.get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  for (const char* line : {"zembrik_results_requests_total{route=\"healthz\",status=\"200\"} 1\n",
                           "zembrik_results_seeds_issued_total 1\n"}) {
    EXPECT_NE(local.body.find(line), std::string::npos) << line << local.body;
  }
  // The scrape's own connection at least; an earlier one may not be closed yet.
  const size_t open_at = local.body.find("\nzembrik_results_open_connections ");
  ASSERT_NE(open_at, std::string::npos) << local.body;
  EXPECT_GE(std::atoi(local.body.c_str() + open_at + 34), 1) << local.body;
  // A client beyond the proxy is not on this machine: the metrics are not its.
  const testing::RawReply remote = round_trip(port_, metrics_get + "X-Forwarded-For: 198.51.100.4\r\n\r\n");
  EXPECT_EQ(remote.status, 404);
  EXPECT_EQ(round_trip(port_, "GET /a%20b%0a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").status, 404);
  server_.reset();  // every line is written once its request is done
  std::ifstream in(log_path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(' ') + 1));
  std::filesystem::remove(log_path);
  // Each line is written when its request is done, which is not always in
  // the order they were sent; the scrape may have been taken more than once.
  auto count = [&](std::string_view prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  };
  EXPECT_EQ(count("127.0.0.1 GET /healthz 200 3 "), 1);
  EXPECT_EQ(count("127.0.0.1 POST /api/v1/benchmarks/seed 201 "), 1);
  EXPECT_GE(count("127.0.0.1 GET /metrics 200 "), 1);
  EXPECT_EQ(count("198.51.100.4 GET /metrics 404 "), 1);
  EXPECT_EQ(count("127.0.0.1 GET /a\\x20b\\x0a 404 "), 1);
  EXPECT_EQ(size_t(count("127.0.0.1 GET /metrics 200 ")) + 4, lines.size());
}

TEST_F(Front, MetricsOnAListenerOfTheirOwn) {
  HttpSettings http = testing::open_limits();
  http.metrics_listen = std::pair<std::string, int>("127.0.0.1", 0);
  start(http);
  EXPECT_EQ(testing::http_get(server_->base(), "/metrics").status, 404);
  const std::string metrics = "http://127.0.0.1:" + std::to_string(server_->metrics_port());
  const testing::RawReply scraped =
      scrape_until([&] { return testing::http_get(metrics, "/metrics"); },
                   "zembrik_results_requests_total{route=\"metrics\",status=\"404\"} 1\n");
  EXPECT_EQ(scraped.status, 200);
  EXPECT_NE(scraped.body.find("zembrik_results_requests_total{route=\"metrics\",status=\"404\"} 1\n"),
            std::string::npos)
      << scraped.body;
  EXPECT_EQ(testing::http_get(metrics, "/healthz").body, "ok\n");
  EXPECT_EQ(testing::http_get(metrics, "/runs/x").status, 404);
}

TEST(FrontTls, ACertificateItCannotUseIsRefusedAtStart) {
  auto store = open_store(testing::fresh_database(testing::StoreKind::Sqlite));
  ASSERT_TRUE(store) << store.error();
  ResultsService service(**store, testing::kTestKey, "https://results.example.org");
  const auto folder = std::filesystem::temp_directory_path() / ("hv-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "cert.pem") << "-----BEGIN CERTIFICATE-----\nnot a certificate\n-----END CERTIFICATE-----\n";
  std::ofstream(folder / "key.pem") << "-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n";
  HttpSettings http;
  http.tls_cert = (folder / "cert.pem").string();
  http.tls_key = (folder / "key.pem").string();
  auto bound = HttpServer::bind(service, http);
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error(), "cannot use the certificate " + http.tls_cert + " with the key " + http.tls_key);
  http.tls_key = (folder / "absent.pem").string();
  bound = HttpServer::bind(service, http);
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error(), "cannot read " + http.tls_key);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace hv::server
