// The real program, built with a key, against the real server: the seed
// request, the run, the signed upload, the receipt lines and the run page.

#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>

#include "running_server.h"
#include "support/terminal_run.h"
#include "test_databases.h"
#include "upload_kit.h"

namespace hv::server {
namespace {

TEST(EndToEnd, TheProgramUploadsAndItsRunPageOpens) {
  auto store = open_store(testing::fresh_database(testing::StoreKind::Sqlite));
  ASSERT_TRUE(store) << store.error();
  ServicePolicy policy;
  // The small suite runs for seconds; the server still holds it to a minimum.
  policy.min_run_seconds = 1;
  testing::RunningServer server(**store, policy, system_seconds);

  const testing::TerminalOutput run = testing::run_small_suite({"--upload"}, testing::settings_for(server.base()));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err.find("seed request failed"), std::string::npos) << run.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.out, m,
                                std::regex("\nuploaded as ([0-9a-f]{24}) at (\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ)\n"
                                           "run page    https://results\\.example\\.org/runs/([0-9a-f]{24})\n$")))
      << run.out;
  const std::string id = m[1];
  EXPECT_EQ(m[3], id);

  httplib::Client client(server.base());
  auto page = client.Get("/runs/" + id);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<title>Zembrik Benchmark run " + id + "</title>"), std::string::npos);
  auto document = client.Get("/api/v1/runs/" + id);
  ASSERT_TRUE(document);
  EXPECT_NE(document->body.find(R"("seedId":"sd_)"), std::string::npos);
}

}  // namespace
}  // namespace hv::server
