#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "http_probe.h"
#include "server_process.h"
#include "test_databases.h"
#include "server/upload_document.h"
#include "upload/payload_document.h"
#include "upload_kit.h"

namespace hv::testing {
namespace {

class Durability : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    std::string t = (std::filesystem::temp_directory_path() / "hv-durability-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(t.data()));
    dir_ = t;
    const std::string key = (dir_ / "upload.key").string();
    std::ofstream(key) << kTestKey << "\n";
    std::filesystem::permissions(key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    args_ = {"--listen", "127.0.0.1:0", "--key-file", key, "--database", fresh_database(GetParam()),
             "--public-url", "https://results.example.org", "--min-run-seconds", "0",
             // Every client here is 127.0.0.1.
             "--seeds-per-address", "1000000", "--uploads-per-address", "1000000", "--seeds-per-minute", "1000000",
             "--connections-per-address", "256"};
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  std::vector<std::string> args_;
};

struct Accepted {
  std::string id;
  std::string body;
};

// Sixteen clients upload until the server goes away; the server is killed
// once some receipts are out and started again on the same database, where
// every run whose receipt was sent must be found, byte for byte.
TEST_P(Durability, NoReceiptedRunIsLostWhenTheServerIsKilled) {
  auto server = std::make_unique<ServerProcess>(args_, (dir_ / "server.log").string());
  const UploadSettings settings = settings_for(server->base());
  std::mutex mutex;
  std::vector<Accepted> accepted;
  std::atomic<uint64_t> next_machine{0};
  std::atomic<int> uploading{16};
  std::vector<std::thread> clients;
  for (int c = 0; c < 16; ++c) {
    clients.emplace_back([&] {
      struct Done {
        std::atomic<int>& n;
        ~Done() { --n; }
      } done{uploading};
      for (int i = 0; i < 40; ++i) {
        const std::string machine = test_machine_id(next_machine++);
        auto seed = request_seed_for(machine, settings);
        if (!seed) return;  // the server is gone
        const std::string body = encode_upload_payload(payload_for(*seed, machine));
        auto reply = platform::http_post(settings.upload_url,
                               {{"Content-Type", "application/json"}, {"X-HV-Signature", sign_body(kTestKey, body)}},
                               body, settings.http);
        if (!reply) return;
        if (reply->status != 201) continue;
        auto receipt = read_receipt(reply->body);
        if (!receipt) continue;
        std::lock_guard lock(mutex);
        accepted.push_back({receipt->id, body});
      }
    });
  }
  // Kill it in the middle of the load, with uploads in flight.
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (accepted.size() >= 60) break;
    }
    if (uploading == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const int status = server->stop(SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  for (auto& t : clients) t.join();
  server.reset();

  ServerProcess restarted(args_, (dir_ / "server.log").string());
  size_t lost = 0;
  for (const Accepted& a : accepted) {
    const RawReply stored = http_get(restarted.base(), "/api/v1/runs/" + a.id);
    const std::string served = server::public_document_text(parse_json(a.body).value());
    if (stored.status != 200 || stored.body != served) ++lost;
  }
  EXPECT_GE(accepted.size(), 60u);
  EXPECT_LT(accepted.size(), 640u) << "the server was killed after the load had ended";
  EXPECT_EQ(lost, 0u) << "of " << accepted.size() << " receipted runs";

  // And the restarted server takes new uploads.
  const UploadSettings again = settings_for(restarted.base());
  const std::string machine = test_machine_id(next_machine++);
  auto seed = request_seed_for(machine, again);
  ASSERT_TRUE(seed) << seed.error();
  EXPECT_TRUE(upload_run(payload_for(*seed, machine), again));
  const int stopped = restarted.stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0);
}

INSTANTIATE_TEST_SUITE_P(BothStores, Durability, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         [](const auto& info) { return store_name(info.param); });

}  // namespace
}  // namespace hv::testing
