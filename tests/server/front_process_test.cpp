// zembrik-results as a program: the command lines it refuses, the address it
// will not share, and the stop that does not wait for slow clients.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "http_probe.h"
#include "server_process.h"
#include "upload_kit.h"

namespace hv::testing {
namespace {

using namespace std::chrono_literals;

class ResultsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (std::filesystem::temp_directory_path() / "hv-front-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(t.data()));
    dir_ = t;
    key_ = (dir_ / "upload.key").string();
    std::ofstream(key_) << kTestKey << "\n";
    std::filesystem::permissions(key_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::vector<std::string> args(const std::string& listen, const std::string& db,
                                std::vector<std::string> extra = {}) const {
    std::vector<std::string> a = {"--listen", listen, "--key-file", key_, "--database",
                                  "sqlite:" + (dir_ / db).string(), "--public-url", "https://results.example.org"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }

  std::filesystem::path dir_;
  std::string key_;
};

TEST_F(ResultsProgram, RefusesOptionsOutOfRangeWithTheReason) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--min-run-seconds", "18446744073709551615"},
       "zembrik-results: --min-run-seconds must be between 0 and 10800 (the seeds' lifetime), not "
       "18446744073709551615\n"},
      {{"--connections-per-address", "0"},
       "zembrik-results: --connections-per-address must be between 1 and 100000, not 0\n"},
  };
  for (const auto& [extra, message] : cases) {
    const Finished f = run_results_server(args("127.0.0.1:0", "runs.db", extra));
    EXPECT_TRUE(WIFEXITED(f.status) && WEXITSTATUS(f.status) == 2) << f.status;
    EXPECT_EQ(f.err, message);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "runs.db")) << "nothing is opened before the options are checked";
}

TEST_F(ResultsProgram, ASecondServerOnTheSameAddressIsRefused) {
  ServerProcess first(args("127.0.0.1:0", "first.db"), (dir_ / "first.log").string());
  const std::string listen = "127.0.0.1:" + std::to_string(port_of(first.base()));
  const Finished second = run_results_server(args(listen, "second.db"));
  EXPECT_TRUE(WIFEXITED(second.status) && WEXITSTATUS(second.status) == 1) << second.status;
  EXPECT_NE(second.err.find("address in use"), std::string::npos) << second.err;
  // The first still has every connection.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(http_get(first.base(), "/elsewhere").status, 404);
}

TEST_F(ResultsProgram, AStopFinishesRequestsInFlightAndLeavesSlowClients) {
  ServerProcess server(args("127.0.0.1:0", "runs.db",
                            {"--drain-seconds", "5", "--head-seconds", "600", "--idle-seconds", "600"}),
                       (dir_ / "server.log").string());
  const int port = port_of(server.base());
  std::vector<int> slow;
  for (int i = 0; i < 8; ++i) {
    slow.push_back(connect_loopback(port));
    ::send(slow.back(), "GET /elsewhere HTTP/1.1\r\nX-Slow: x\r\n", 36, MSG_NOSIGNAL);
  }
  // A request whose head is in and whose body is half sent when the stop comes.
  const int in_flight = connect_loopback(port);
  const std::string head = "POST /api/v1/benchmarks HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                           "Content-Length: 18\r\n\r\n{\"a\":\"";
  ::send(in_flight, head.data(), head.size(), MSG_NOSIGNAL);
  std::this_thread::sleep_for(300ms);

  std::thread finish([&] {
    std::this_thread::sleep_for(500ms);
    ::send(in_flight, "0123456789\"}", 12, MSG_NOSIGNAL);
  });
  const auto stopped = server.stop_within(SIGTERM, 30s);
  finish.join();
  const RawReply reply = read_reply(in_flight, 2s);
  EXPECT_EQ(reply.status, 401) << "the request in flight was answered";
  ASSERT_TRUE(stopped) << "still running with slow clients connected";
  EXPECT_TRUE(WIFEXITED(*stopped) && WEXITSTATUS(*stopped) == 0) << *stopped;
  for (int fd : slow) ::close(fd);
  ::close(in_flight);
}

// logrotate moves the log away and sends SIGHUP: the server writes on in a
// new file under the old name, and goes on serving.
TEST_F(ResultsProgram, SighupReopensTheAccessLog) {
  const std::string log = (dir_ / "access.log").string();
  ServerProcess server(args("127.0.0.1:0", "runs.db", {"--access-log", log}), (dir_ / "server.log").string());
  EXPECT_EQ(http_get(server.base(), "/before").status, 404);
  std::filesystem::rename(log, log + ".1");
  EXPECT_EQ(http_get(server.base(), "/between").status, 404);
  server.signal(SIGHUP);
  auto read = [](const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  };
  // The signal is taken by a thread of the server; its reopening is seen
  // once a request's line lands in the new file.
  std::string fresh;
  for (int i = 0; i < 100 && fresh.find("/after") == std::string::npos; ++i) {
    EXPECT_EQ(http_get(server.base(), "/after").status, 404);
    fresh = read(log);
    if (fresh.find("/after") == std::string::npos) std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(fresh.find(" GET /after 404 "), std::string::npos) << fresh;
  const std::string rotated = read(log + ".1");
  EXPECT_NE(rotated.find(" GET /before 404 "), std::string::npos) << rotated;
  EXPECT_EQ(fresh.find("/before"), std::string::npos);
  // A line is written as its request ends, which can come just after the
  // client has its answer: the one sent right before the signal is in one
  // file or the other, and in only one.
  const bool in_rotated = rotated.find(" GET /between 404 ") != std::string::npos;
  EXPECT_NE(in_rotated, fresh.find(" GET /between 404 ") != std::string::npos);
  const auto stopped = server.stop_within(SIGTERM, 30s);
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(WIFEXITED(*stopped) && WEXITSTATUS(*stopped) == 0) << *stopped;
}

// Requests sent on connections the kernel accepted before the stop are
// answered, also those still queued in the listening socket.
TEST_F(ResultsProgram, AStopAnswersEveryRequestAlreadyAccepted) {
  ServerProcess server(args("127.0.0.1:0", "runs.db", {"--threads", "1", "--access-log", "off"}),
                       (dir_ / "server.log").string());
  const int port = port_of(server.base());
  const std::string get = "GET /elsewhere HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  std::atomic<int> sent{0};
  std::atomic<int> dropped{0};
  std::atomic<int64_t> signalled_ns{INT64_MAX};
  auto now_ns = [] { return std::chrono::steady_clock::now().time_since_epoch().count(); };
  std::vector<std::thread> clients;
  // Fewer than the listening socket's backlog of 64: past it the kernel
  // drops a handshake's last step, and a client that believes itself
  // connected was never accepted by anyone.
  for (int i = 0; i < 32; ++i) {
    clients.emplace_back([&, i] {
      std::this_thread::sleep_for(std::chrono::milliseconds(i % 16));
      const int fd = connect_loopback(port);
      if (fd < 0) return;  // after the stop: refused, which a client sees at once
      ::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
      // Only a request sent before the stop was asked for counts.
      const bool before = now_ns() < signalled_ns.load();
      const int status = read_reply(fd, 10s).status;
      if (before) {
        ++sent;
        if (status != 404) ++dropped;
      }
      ::close(fd);
    });
  }
  std::this_thread::sleep_for(5ms);
  signalled_ns = now_ns();
  const auto stopped = server.stop_within(SIGTERM, 30s);
  for (auto& t : clients) t.join();
  ASSERT_TRUE(stopped);
  EXPECT_GT(sent, 0);
  EXPECT_EQ(dropped, 0) << "of " << sent << " sent before the stop";
}

}  // namespace
}  // namespace hv::testing
