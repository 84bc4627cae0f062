#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "server/service.h"
#include "server/store.h"
#include "test_databases.h"

namespace hv::server {
namespace {

struct Outcome {
  int status = -1;
  std::string output;  // stdout and stderr
};

Outcome results_command(const std::string& args) {
  Outcome o;
  FILE* p = popen((std::string(HV_RESULTS_BINARY) + " " + args + " 2>&1").c_str(), "r");
  if (!p) return o;
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) o.output.append(buf, n);
  const int raw = pclose(p);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return o;
}

SeedRecord seed(std::string id) {
  return {.id = std::move(id), .machine_id = "m1", .seed = "5eed", .issued_at_seconds = 0,
          .expires_at_seconds = 3600, .min_elapsed_seconds = 0};
}

RunRecord run(std::string id, const std::string& seed_id, int64_t received_at) {
  return {.id = std::move(id), .seed_id = seed_id, .machine_id = "00112233445566778899aabbccddeeff",
          .nonce = "n-" + seed_id, .app_version = "2.0", .test_version = "4", .received_at = received_at,
          .payload = R"({"chip":"x"})", .headline = {{"cpuSingle", 5}}};
}

// The operator's commands work on the server's database while it serves:
// a hidden run answers 410 and leaves the rankings, a deleted one is gone.
TEST(RunsCommand, ListsHidesAndDeletesRuns) {
  const std::string url = testing::fresh_database(testing::StoreKind::Sqlite);
  auto store = open_store(url);
  ASSERT_TRUE(store) << store.error();
  ASSERT_TRUE((*store)->issue_seed(seed("s1"), 0, 10));
  ASSERT_TRUE((*store)->issue_seed(seed("s2"), 0, 10));
  ASSERT_EQ((*store)->store_run(run("run-a", "s1", 1'700'000'000)).value(), RunStore::Stored);
  ASSERT_EQ((*store)->store_run(run("run-b", "s2", 1'700'000'060)).value(), RunStore::Stored);
  ResultsService service(**store, std::string(48, 'a'), "https://results.example.org");

  const std::string db = " --database " + url;
  EXPECT_EQ(results_command("runs list" + db).output,
            "run-a  2023-11-14T22:13:20Z  test 4  machine 00112233445566778899aabbccddeeff\n"
            "run-b  2023-11-14T22:14:20Z  test 4  machine 00112233445566778899aabbccddeeff\n");

  Outcome hidden = results_command("runs hide run-a" + db);
  EXPECT_EQ(hidden.status, 0) << hidden.output;
  EXPECT_EQ(hidden.output, "run run-a hidden\n");
  EXPECT_EQ(service.run_page("run-a").status, 410);
  EXPECT_EQ(service.run_document("run-a").status, 410);
  EXPECT_EQ((*store)->standings("run-b").value()[0].total, 1u);
  EXPECT_NE(results_command("runs list" + db).output.find("run-a  2023-11-14T22:13:20Z  test 4  machine "
                                                          "00112233445566778899aabbccddeeff  hidden\n"),
            std::string::npos);

  Outcome deleted = results_command("runs delete run-b" + db);
  EXPECT_EQ(deleted.status, 0) << deleted.output;
  EXPECT_EQ(service.run_page("run-b").status, 404);
  EXPECT_FALSE((*store)->find_seed("s2").value());

  // A held-back run of a partner's key: listed on its own, approved into
  // the rankings, hidden with every run of its key.
  ASSERT_TRUE((*store)->issue_seed(seed("s3"), 0, 10));
  RunRecord held = run("run-c", "s3", 1'700'000'120);
  held.unverified_reason = "far above its peers";
  held.key_name = "partner";
  ASSERT_EQ((*store)->store_run(held).value(), RunStore::Stored);
  EXPECT_EQ(results_command("runs list --unverified" + db).output,
            "run-c  2023-11-14T22:15:20Z  test 4  machine 00112233445566778899aabbccddeeff  key partner  "
            "unverified: far above its peers\n");
  EXPECT_TRUE((*store)->standings("run-c").value().empty()) << "held back, so not placed";
  const Outcome approved = results_command("runs approve run-c" + db);
  EXPECT_EQ(approved.output, "run run-c approved\n");
  EXPECT_EQ(results_command("runs list --unverified" + db).output, "");
  EXPECT_EQ((*store)->medians("4", "").value().at(0).value, 5);
  EXPECT_EQ(results_command("runs hide-key partner" + db).output, "1 run signed with the key partner hidden\n");
  EXPECT_EQ(service.run_page("run-c").status, 410);

  struct Case {
    std::string args;
    int status;
    std::string output;  // its start
  };
  const Case cases[] = {
      {"runs delete run-b" + db, 1, "zembrik-results runs: no stored run has the id run-b\n"},
      {"runs hide nothing-here" + db, 1, "zembrik-results runs: no stored run has the id nothing-here\n"},
      {"runs hide 'a b'" + db, 2, "zembrik-results runs: `a b` is not a run id\n"},
      {"runs hide run-a", 2, "zembrik-results runs: --database is required\n"},
      {"runs hide" + db, 2, "zembrik-results runs: runs hide takes one run id\n"},
      {"runs list run-a" + db, 2, "zembrik-results runs: runs list takes no run id\n"},
      {"runs purge run-a" + db, 2, "zembrik-results runs: unknown action `purge`\n"},
      {"runs list --database mysql://x", 1, "zembrik-results runs: --database wants sqlite:PATH"},
      {"runs approve nothing-here" + db, 1, "zembrik-results runs: no stored run has the id nothing-here\n"},
      {"runs hide --unverified run-a" + db, 2, "zembrik-results runs: --unverified goes with runs list only\n"},
      {"runs hide-key 'a b'" + db, 2, "zembrik-results runs: `a b` is not a key name\n"},
      {"runs --help", 0, "Usage:\n  zembrik-results runs list [--unverified] --database URL\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = results_command(c.args);
    EXPECT_EQ(o.status, c.status) << c.args << ": " << o.output;
    EXPECT_TRUE(o.output.starts_with(c.output)) << c.args << ": " << o.output;
  }
}

}  // namespace
}  // namespace hv::server
