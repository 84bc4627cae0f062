#include "app/compare_mode.h"
#include "app/show_mode.h"

#include <gtest/gtest.h>

#include "app/report_fixture.h"
#include "session/run_document.h"
#include "core/json_reader.h"
#include "support/file_contents.h"
#include "support/fixture_root.h"
#include "support/terminal_run.h"

namespace hv {
namespace {

using testing::slurp;

struct Output {
  int code;
  std::string out, err;
};

// Parses the arguments as the program would, then reads both streams back once run_compare has
// returned. Each call gets fresh streams, so one case's output cannot leak into the next. Passing
// nullopt for runs_dir means there is no folder of kept runs.
Output compare(const std::vector<std::string>& args, const std::optional<std::filesystem::path>& runs_dir) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int code = run_compare(parse_command_line(args), {out, err}, runs_dir);
  return {code, slurp(out), slurp(err)};
}

Output show(const std::vector<std::string>& args, const std::optional<std::filesystem::path>& runs_dir) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int code = run_show(parse_command_line(args), {out, err}, runs_dir);
  return {code, slurp(out), slurp(err)};
}

class CompareMode : public ::testing::Test {
 protected:
  void SetUp() override {
    RunReport slower = testing::full_report();
    slower.cpu.single_rate *= 0.8;
    files.write("old.json", run_document_text(testing::sample_facts(), testing::full_report()));
    files.write("new.json", run_document_text(testing::sample_facts(), slower));
    files.write("cut.json", run_document_text(testing::sample_facts(), slower).substr(0, 300));
    files.write("runs/20261215T154700.123Z-v4.json", run_document_text(testing::sample_facts(), slower));
    files.write("runs/notes.txt", "mine");
    files.write("alone/20261215T154700.123Z-v4.json", run_document_text(testing::sample_facts(), slower));
  }
  std::string at(const char* name) const { return (files.path() / name).string(); }
  testing::FixtureRoot files;
};

TEST_F(CompareMode, PrintsAnAlignedTableGroupedLikeTheReport) {
  const Output r = compare({"--compare", at("old.json"), at("new.json")}, std::nullopt);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(r.out.substr(start, end - start));
  }
  auto line_of = [&](std::string_view prefix) {
    for (const std::string& l : lines) {
      if (l.starts_with(prefix)) return l;
    }
    ADD_FAILURE() << prefix << "\n" << r.out;
    return std::string();
  };
  // Every value column ends where its heading ends, however long the labels.
  const std::string header = line_of("Figure ");
  const size_t old_end = header.find(" old") + 4, new_end = header.find(" new") + 4;
  const size_t change_end = header.find("change") + 6;
  const struct {
    const char* label;
    const char* old_value;
    const char* new_value;
    const char* change;
    const char* verdict;
  } rows[] = {
      {"  CPU single (Mwork/s) ", "51.2", "41.0", "-20.0%", "  worse"},
      {"  CPU all (Mwork/s) ", "1024", "1024", "+0.0%", "  within noise (band 6.0%)"},
      {"  Instancing 1080p p99 frame (ms, lower is better) ", "2.10", "2.10", "+0.0%", "  within noise (band 10.0%)"},
      {"  RT Shadows 1440p avg (fps) ", "-", "-", "",
       "  not comparable: both runs: ray query unavailable"},
  };
  for (const auto& row : rows) {
    const std::string l = line_of(row.label);
    ASSERT_GE(l.size(), change_end) << l;
    EXPECT_TRUE(l.substr(0, old_end).ends_with(std::string(" ") + row.old_value)) << l;
    EXPECT_TRUE(l.substr(0, new_end).ends_with(std::string(" ") + row.new_value)) << l;
    EXPECT_TRUE(l.substr(0, change_end).ends_with(row.change)) << l;
    EXPECT_EQ(l.substr(change_end), row.verdict) << l;
  }
  // Grouped like the report, CPU first.
  EXPECT_NE(r.out.find("\nCPU\n  CPU single"), std::string::npos);
  EXPECT_EQ(r.out.find("Old machine"), std::string::npos);  // one machine: no machine lines
}

TEST_F(CompareMode, TwoMachinesAreNamedOnTop) {
  MachineFacts other = testing::sample_facts();
  // Changing the chip alone is enough to make this another machine; the figures stay the same.
  other.chip = "Another CPU";
  files.write("other.json", run_document_text(other, testing::full_report()));
  const Output r = compare({"--compare", at("old.json"), at("other.json")}, std::nullopt);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\nOld machine  AMD Ryzen 9 7950X 16-Core Processor / Linux Debian GNU/Linux 12 / 64 GB / "
                       "AMD Radeon RX 7900 XTX\nNew machine  Another CPU / "),
            std::string::npos)
      << r.out;
}

TEST_F(CompareMode, JsonIsTheComparisonDocument) {
  const Output r = compare({"--json", "--compare", at("old.json"), at("new.json")}, std::nullopt);
  ASSERT_EQ(r.code, 0) << r.err;
  auto doc = parse_json(r.out);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_NE(r.out.find("\"key\": \"cpu.single_rate\""), std::string::npos);
  // These searches include the space after the colon, so they also pin the document's spacing.
  EXPECT_NE(r.out.find("\"verdict\": \"worse\""), std::string::npos);
  EXPECT_NE(r.out.find("\"same_machine\": true"), std::string::npos);
}

TEST_F(CompareMode, OneFileIsComparedWithTheNewestKeptRun) {
  // Written before the kept run ended.
  using namespace std::chrono;
  std::filesystem::last_write_time(at("old.json"), file_clock::from_sys(sys_seconds(sys_days(year(2026) / 1 / 1))));
  const Output r = compare({"--compare", at("old.json")}, files.path() / "runs");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("New run      " + at("runs/20261215T154700.123Z-v4.json")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("-20.0%  worse"), std::string::npos);
  EXPECT_NE(r.err.find("notes.txt: not a run document"), std::string::npos) << r.err;
}

// The file given alone may have been written after the newest kept run: the
// older of the two is always the old side.
TEST_F(CompareMode, TheOlderRunIsTheOldSide) {
  std::filesystem::last_write_time(at("old.json"), std::filesystem::file_time_type::clock::now());
  const Output r = compare({"--compare", at("old.json")}, files.path() / "runs");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Old run      " + at("runs/20261215T154700.123Z-v4.json") + "\nNew run      " +
                                at("old.json") + "\n"))
      << r.out;
  EXPECT_NE(r.out.find("+25.0%  better"), std::string::npos) << r.out;
}

TEST_F(CompareMode, ABadFileOrNoKeptRunExitsTwoAndMeasuresNothing) {
  const struct {
    std::vector<std::string> args;
    std::optional<std::filesystem::path> runs;
    std::string message;
  } cases[] = {
      {{"--compare", at("cut.json"), at("new.json")}, std::nullopt,
       at("cut.json") + ": not a run document: the file ends in the middle of the document at line "},
      {{"--compare", at("old.json"), at("notes.txt")}, std::nullopt, at("notes.txt") + ": no such file"},
      {{"--compare", at("old.json"), at("runs")}, std::nullopt, at("runs") + ": a folder, not a run document"},
      {{"--compare", at("old.json"), at("old.json")}, std::nullopt,
       at("old.json") + " and " + at("old.json") + " are the same file: there is nothing to compare"},
      {{"--compare", at("alone/20261215T154700.123Z-v4.json")}, files.path() / "alone",
       at("alone/20261215T154700.123Z-v4.json") + " is the newest kept run itself"},
      {{"--compare", at("old.json"), at("runs/notes.txt")}, std::nullopt, at("runs/notes.txt") + ": not a run document"},
      {{"--compare", at("old.json")}, files.path() / "empty", "no kept run to compare " + at("old.json") + " with"},
      {{"--compare"}, std::nullopt, "--compare needs a run document"},
  };
  for (const auto& c : cases) {
    const Output r = compare(c.args, c.runs);
    EXPECT_EQ(r.code, 2) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(c.message)) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// --show lists one run whole: a file given, else the newest kept run, and
// says why when there is nothing to list.
TEST_F(CompareMode, ShowListsARunWhole) {
  const Output given = show({"--show", at("new.json")}, std::nullopt);
  ASSERT_EQ(given.code, 0) << given.err;
  EXPECT_TRUE(given.out.starts_with("Run          " + at("new.json") + "\nMachine      AMD Ryzen 9")) << given.out;
  EXPECT_EQ(given.err, "");

  const Output newest = show({"--show"}, files.path() / "runs");
  ASSERT_EQ(newest.code, 0) << newest.err;
  EXPECT_TRUE(newest.out.starts_with("Run          " + at("runs/20261215T154700.123Z-v4.json") + "\n"));
  EXPECT_NE(newest.err.find("notes.txt: not a run document"), std::string::npos) << newest.err;

  const Output json = show({"--show", at("new.json"), "--json"}, std::nullopt);
  ASSERT_EQ(json.code, 0);
  EXPECT_TRUE(parse_json(json.out)) << json.out;

  const struct {
    std::vector<std::string> args;
    std::optional<std::filesystem::path> runs;
    std::string message;
  } refused[] = {
      {{"--show", at("cut.json")}, std::nullopt, at("cut.json") + ": not a run document: "},
      {{"--show", at("missing.json")}, std::nullopt, at("missing.json") + ": "},
      {{"--show"}, files.path() / "empty", "no kept run to show in " + at("empty")},
  };
  for (const auto& c : refused) {
    const Output r = show(c.args, c.runs);
    EXPECT_EQ(r.code, 2) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(c.message)) << r.err;
  }
}

TEST(TerminalKeepsRuns, AFinishedRunIsKeptAndAnUnwritableFolderOnlyAddsALine) {
  testing::FixtureRoot root({{"file", "x"}});
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_EQ(run_terminal(parse_command_line({"--json", "--quiet"}), testing::small_suite_config(), {out, err}, {},
                         root.path() / "runs"),
            0);
  const std::string document = slurp(out);
  EXPECT_EQ(slurp(err), "");
  std::vector<std::filesystem::path> kept;
  for (const auto& e : std::filesystem::directory_iterator(root.path() / "runs")) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(testing::file_contents(kept[0]) + "\n", document);

  out = std::tmpfile();
  err = std::tmpfile();
  ASSERT_EQ(run_terminal(parse_command_line({"--cli", "--quiet"}), testing::small_suite_config(), {out, err}, {},
                         root.path() / "file"),
            0);
  EXPECT_NE(slurp(out).find("finished in"), std::string::npos);
  const std::string e = slurp(err);
  EXPECT_TRUE(e.starts_with("this run was not kept: cannot write to " + (root.path() / "file").string())) << e;
  EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1);

  // A kept --cli run ends by naming its file and the command that shows it.
  out = std::tmpfile();
  err = std::tmpfile();
  ASSERT_EQ(run_terminal(parse_command_line({"--cli"}), testing::small_suite_config(), {out, err}, {},
                         root.path() / "runs"),
            0);
  const std::string progress = slurp(err);
  const std::string last = progress.substr(progress.rfind('\n', progress.size() - 2) + 1);
  EXPECT_TRUE(last.starts_with("kept as " + (root.path() / "runs").string() + "/")) << last;
  EXPECT_NE(last.find(".json; show it again with: zembrik-holvane --show " + (root.path() / "runs").string() + "/"),
            std::string::npos)
      << last;
}

}  // namespace
}  // namespace hv
