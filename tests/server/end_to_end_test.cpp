// The real program, built with a key, against the real server: the seed
// request, the run, the signed upload, the receipt lines and the run page, from
// the terminal and from the window.

#include <gtest/gtest.h>

#include <regex>

#include "core/product.h"
#include "http_probe.h"
#include "running_server.h"
#include "support/recording_opener.h"
#include "support/scoped_env.h"
#include "support/small_suite_config.h"
#include "support/terminal_run.h"
#include "support/window_session.h"
#include "test_databases.h"
#include "ui/texts.h"
#include "upload_kit.h"

namespace hv::server {
namespace {

// The stored run: its page is served, and its upload holds `text`.
void expect_stored_run(const std::string& base, const std::string& id, const std::string& text) {
  const testing::RawReply page = testing::http_get(base, "/runs/" + id);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<title>Zembrik Benchmark run " + id + "</title>"), std::string::npos);
  const testing::RawReply document = testing::http_get(base, "/api/v1/runs/" + id);
  EXPECT_EQ(document.status, 200);
  EXPECT_NE(document.body.find(text), std::string::npos) << document.body;
}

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

  expect_stored_run(server.base(), id, R"("seedId":"sd_)");
}

// The window uploads a finished run without being asked. What it sends must
// pass the server's own checks (the canned replies of the window's tests check
// none), and the page it asks the desktop to open must be the stored run's.
TEST(EndToEnd, AWindowRunUploadsByItselfAndOpensItsRunPage) {
  auto store = open_store(testing::fresh_database(testing::StoreKind::Sqlite));
  ASSERT_TRUE(store) << store.error();
  ServicePolicy policy;
  policy.min_run_seconds = 1;
  testing::RunningServer server(**store, policy, system_seconds);
  testing::RecordingOpener opener;
  testing::ScopedEnv path("PATH", opener.dir().string());

  BenchApp app(testing::window_setup(testing::settings_for(server.base()), testing::small_suite_config()));
  app.start_run();
  ASSERT_TRUE(testing::frames_until(app, testing::run_and_upload_ended));
  const AppState& s = app.state();
  ASSERT_EQ(s.upload.kind, UploadState::Kind::Uploaded) << s.upload.text;
  const std::string id = s.upload.text;
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{24}"))) << id;
  ASSERT_TRUE(s.report);
  EXPECT_TRUE(s.report->seed.id.starts_with("sd_")) << s.report->seed.id;
  EXPECT_EQ(progress_header(s.task_log, s.plan.size(), s.running).counter, "25 of 25 tasks complete");
  EXPECT_EQ(upload_status_line(s.upload, s.last_run_page, s.page_open_error),
            (StatusLine{"Uploaded as " + id + ". View results reopens its run page.", Role::Good}));

  const std::string page = "https://" + std::string(results_host()) + "/runs/" + id;
  EXPECT_EQ(opener.wait_for_arguments(), page + "\n");
  expect_stored_run(server.base(), id, "\"seedId\":\"" + s.report->seed.id + "\"");
  ASSERT_TRUE(testing::workers_ended(app));
}

}  // namespace
}  // namespace hv::server
