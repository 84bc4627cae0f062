#include "compare/run_archive.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "app/report_fixture.h"
#include "session/run_document.h"
#include "platform/kept_files.h"
#include "support/file_contents.h"
#include "support/fixture_root.h"
#include "support/time_zone.h"

namespace hv {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// 2026-12-15 15:47:00.123 UTC
const system_clock::time_point kEnd = system_clock::time_point(std::chrono::milliseconds(1797349620123));

// Must give the same text on each call, as a stored file is later compared with a fresh call.
std::string document() { return run_document_text(testing::sample_facts(), testing::full_report()); }

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order. It does list names that start with a dot, which the
  // killed-writer test looks for.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(KeptRunNames, CarryTheEndTimeAndTheTestVersion) {
  EXPECT_EQ(kept_run_name(kEnd, "4"), "20261215T154700.123Z-v4.json");
  {
    // The name is in UTC on a machine that keeps another time.
    const testing::TimeZone zone("CET-1");
    EXPECT_EQ(kept_run_name(kEnd, "4"), "20261215T154700.123Z-v4.json");
  }
  const struct {
    const char* name;
    std::optional<std::string> version;
  } cases[] = {
      {"20261215T154700.123Z-v4.json", "4"},
      {"20261215T154700.123Z-v12-3.json", "12"},
      {"20261215T154700.123Z-v4-x.json", std::nullopt},
      {"20261215T154700.123Z-v.json", std::nullopt},
      {"20261215T154700Z-v4.json", std::nullopt},
      {"run.json", std::nullopt},
      {"20261215T154700.123Z-v4.json.bak", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(kept_run_version(c.name), c.version) << c.name;
}

// A kept run's time is the one its name carries, to the millisecond; any
// other file's is when it was written.
TEST(KeptRunNames, GiveTheRunsTime) {
  testing::FixtureRoot root({{"20261215T154700.123Z-v4-2.json", "{}"}, {"mine.json", "{}"}});
  EXPECT_EQ(run_file_time(root.path() / "20261215T154700.123Z-v4-2.json"), kEnd);
  const auto written = std::chrono::file_clock::now() - std::chrono::hours(30);
  std::filesystem::last_write_time(root.path() / "mine.json", written);
  EXPECT_EQ(run_file_time(root.path() / "mine.json"),
            std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(written)));
  EXPECT_EQ(run_file_time(root.path() / "absent.json"), std::nullopt);
}

TEST(KeptRunsFolder, FollowsTheOverrideThenTheDataFolder) {
  const struct {
    std::map<std::string, std::string> env;
    // The first usable entry wins. A blank HV_RUNS_DIR counts as unset, and a relative
    // XDG_DATA_HOME is passed over for HOME; with a relative HOME or nothing set there is no
    // folder.
    std::optional<fs::path> folder;
  } cases[] = {
      {{{"HV_RUNS_DIR", "/r"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, fs::path("/r")},
      {{{"HV_RUNS_DIR", "  "}, {"XDG_DATA_HOME", "/x"}}, fs::path("/x/zembrik-holvane/runs")},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/h"}}, fs::path("/h/.local/share/zembrik-holvane/runs")},
      {{{"HOME", "h"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto env = [&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(platform::kept_runs_folder(env), c.folder);
  }
}

TEST(KeepRun, NeverOverwritesAndListsInTimeOrder) {
  testing::FixtureRoot root;
  const fs::path dir = root.path() / "a" / "runs";  // created on the first run
  auto first = keep_run(dir, kEnd, "4", document());
  // Same end time and version as the first, so the name is taken and -2 is added. The text is
  // valid JSON but no run document, which is why the listing has two runs and one message.
  auto second = keep_run(dir, kEnd, "4", "{\"other\": true}");
  auto later = keep_run(dir, kEnd + std::chrono::hours(1), "4", document());
  ASSERT_TRUE(first && second && later);
  EXPECT_EQ(first->filename(), "20261215T154700.123Z-v4.json");
  EXPECT_EQ(second->filename(), "20261215T154700.123Z-v4-2.json");
  EXPECT_EQ(testing::file_contents(*first), document());

  const KeptRuns kept = list_kept_runs(dir);
  ASSERT_EQ(kept.runs.size(), 2u);
  EXPECT_EQ(kept.runs[0].name, "20261215T154700.123Z-v4.json");
  EXPECT_EQ(kept.runs[1].name, "20261215T164700.123Z-v4.json");
  EXPECT_EQ(kept.runs[1].test_version, "4");
  ASSERT_EQ(kept.messages.size(), 1u);  // the second file is not a run document
  EXPECT_NE(kept.messages[0].find("20261215T154700.123Z-v4-2.json: not a run document"), std::string::npos);
}

TEST(KeepRun, AFolderThatCannotBeWrittenGivesOneLine) {
  testing::FixtureRoot root({{"occupied", "a file where the folder would be"}});
  // A file at the path itself, a file as its parent, and an empty path.
  for (const fs::path& dir : {root.path() / "occupied", root.path() / "occupied" / "runs", fs::path()}) {
    auto kept = keep_run(dir, kEnd, "4", document());
    ASSERT_FALSE(kept) << dir;
    EXPECT_TRUE(kept.error().starts_with("this run was not kept: ")) << kept.error();
    EXPECT_EQ(kept.error().find('\n'), std::string::npos);
  }
  EXPECT_EQ(testing::file_contents(root.path() / "occupied"), "a file where the folder would be");
}

TEST(KeepRun, AWriterKilledBeforeNamingLeavesNothing) {
  testing::FixtureRoot root;
  // The writer runs in a child process because SIGKILL cannot be caught: no destructor or handler
  // gets a chance to tidy up after it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)keep_run(root.path(), kEnd, "4", document(), [] { ::kill(::getpid(), SIGKILL); });
    // _exit() skips destructors and exit handlers, so a child that got here would not run the
    // parent's cleanup; its status would then fail the WIFSIGNALED check.
    _exit(0);  // not reached: the writer is killed between writing and naming
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // A hidden leftover is allowed, since list_kept_runs() passes over it without a message.
  for (const std::string& name : names_in(root.path())) {
    EXPECT_TRUE(name.starts_with(".")) << "a named file was left: " << name;
  }
  const KeptRuns kept = list_kept_runs(root.path());
  EXPECT_TRUE(kept.runs.empty());
  EXPECT_TRUE(kept.messages.empty());
  // And a writer that is not stopped leaves exactly its document.
  ASSERT_TRUE(keep_run(root.path(), kEnd, "4", document()));
  EXPECT_EQ(list_kept_runs(root.path()).runs.size(), 1u);
}

TEST(KeptRuns, StabilityTestsLiveBesideTheRunsAndAreNotReadAsRuns) {
  testing::FixtureRoot root;
  auto kept = keep_stability_test(root.path(), kEnd, "{\"kind\": \"stability test\"}");
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->filename(), "stability-20261215T154700.123Z.json");
  auto second = keep_stability_test(root.path(), kEnd, "{}");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->filename(), "stability-20261215T154700.123Z-2.json");
  ASSERT_TRUE(keep_run(root.path(), kEnd, "4", document()));
  const KeptRuns runs = list_kept_runs(root.path());
  EXPECT_EQ(runs.runs.size(), 1u);
  EXPECT_TRUE(runs.messages.empty());
  EXPECT_EQ(keep_stability_test({}, kEnd, "{}").error(),
            "this stability test was not kept: no folder for kept runs (set HV_RUNS_DIR, or HOME or the user's data "
            "folder)");
}

TEST(KeptRuns, ForeignFilesArePassedOverWithAMessageAndLeftAlone) {
  const std::string doc = document();
  const std::map<std::string, std::string> foreign = {
      {"notes.txt", "my notes"},
      {"20261215T100000.000Z-v4.json", doc.substr(0, 100)},
      {"sub/inner.json", doc},
  };
  testing::FixtureRoot root(foreign);
  root.write(".zembrik-holvane-1-0.tmp", "partial");
  root.write("mine.json", doc);  // a run document under another name counts
  const KeptRuns kept = list_kept_runs(root.path());
  ASSERT_EQ(kept.runs.size(), 1u);
  EXPECT_EQ(kept.runs[0].name, "mine.json");
  EXPECT_EQ(kept.runs[0].test_version, std::nullopt);
  // Messages follow name order: the cut document, notes.txt, then sub, whose inner.json is not
  // looked into. The .tmp file gives no message.
  ASSERT_EQ(kept.messages.size(), 3u);
  EXPECT_NE(kept.messages[0].find("20261215T100000.000Z-v4.json: not a run document"), std::string::npos);
  EXPECT_NE(kept.messages[1].find("notes.txt: not a run document"), std::string::npos);
  EXPECT_EQ(kept.messages[2], "skipped sub: not a file");
  for (const auto& [name, text] : foreign) EXPECT_EQ(testing::file_contents(root.path() / name), text);
  EXPECT_TRUE(list_kept_runs(root.path() / "missing").runs.empty());
}

TEST(KeptRuns, PreviousRunIsTheNewestOfTheSameMachineAndVersion) {
  testing::FixtureRoot root;
  MachineFacts other = testing::sample_facts();
  other.chip = "Another CPU";
  const std::string mine = document();
  ASSERT_TRUE(keep_run(root.path(), kEnd, "4", mine));
  ASSERT_TRUE(keep_run(root.path(), kEnd + std::chrono::seconds(1), "3", mine));
  ASSERT_TRUE(keep_run(root.path(), kEnd + std::chrono::seconds(2), "4", run_document_text(other, testing::full_report())));
  auto just_kept = keep_run(root.path(), kEnd + std::chrono::seconds(3), "4", mine);
  ASSERT_TRUE(just_kept);
  const KeptRuns kept = list_kept_runs(root.path());
  ASSERT_EQ(kept.runs.size(), 4u);
  const MachineLabel me = kept.runs[0].figures.machine;
  // The four runs end at +0, +1, +2 and +3 s. With just_kept (+3) left out, +2 is another machine
  // and +1 is version 3, so +0 is the answer; without the exclusion +3 itself is the newest match.
  const KeptRun* previous = previous_run(kept, me, "4", *just_kept);
  ASSERT_NE(previous, nullptr);
  EXPECT_EQ(previous->name, "20261215T154700.123Z-v4.json");
  EXPECT_EQ(previous_run(kept, me, "4")->path, *just_kept);
  EXPECT_EQ(previous_run(kept, me, "5"), nullptr);
}

}  // namespace
}  // namespace hv
