#include "ui/kept_runs.h"

#include <gtest/gtest.h>

#include "app/report_fixture.h"
#include "support/fixture_root.h"
#include "ui/results.h"

namespace hv {
namespace {

using namespace result_item;
using std::chrono::system_clock;

// A fixed instant keeps the titles predictable: 500000 hours after the epoch is 2027-01-15
// 08:00:00 UTC. Later runs add minutes to it, so their order is known.
const system_clock::time_point kFirst = system_clock::time_point(std::chrono::hours(500000));

// Only the single-core rate differs from the full report, so one figure shows -20% while the other
// measured ones stay at +0.0%.
RunReport slower_single_core() {
  RunReport r = testing::full_report();
  r.cpu.single_rate *= 0.8;
  return r;
}

TEST(WindowKeptRuns, TheSecondRunOfAMachineIsComparedWithTheFirst) {
  // The stray text file must not stop a run from being kept; it is reported as the one entry in
  // skipped, with problem left empty.
  testing::FixtureRoot root({{"runs/notes.txt", "not a run"}});
  const auto folder = root.path() / "runs";
  const KeptRunOutcome first = keep_and_compare(folder, testing::sample_facts(), testing::full_report(), kFirst);
  EXPECT_EQ(first.problem, "");
  EXPECT_FALSE(first.against_previous);
  ASSERT_EQ(first.skipped.size(), 1u);

  MachineFacts other = testing::sample_facts();
  other.chip = "Another CPU";
  const KeptRunOutcome elsewhere =
      keep_and_compare(folder, other, testing::full_report(), kFirst + std::chrono::minutes(1));
  EXPECT_FALSE(elsewhere.against_previous);  // no earlier run of that machine

  // The newest kept run now belongs to the other chip, so the previous run has to be matched by
  // machine and not by time alone.
  const KeptRunOutcome second =
      keep_and_compare(folder, testing::sample_facts(), slower_single_core(), kFirst + std::chrono::minutes(2));
  ASSERT_TRUE(second.against_previous);
  EXPECT_TRUE(second.against_previous->old_source.ends_with(".json"));

  // The path names a file where a folder is needed, so the run cannot be stored. The outcome then
  // carries the reason in problem and no comparison.
  const KeptRunOutcome unkept =
      keep_and_compare(root.path() / "runs" / "notes.txt", testing::sample_facts(), testing::full_report(), kFirst);
  EXPECT_TRUE(unkept.problem.starts_with("this run was not kept: ")) << unkept.problem;
  EXPECT_FALSE(unkept.against_previous);
}

TEST(WindowKeptRuns, RowsAndTilesShowTheirChangeColouredOnlyWhenItCounts) {
  testing::FixtureRoot root;
  (void)keep_and_compare(root.path(), testing::sample_facts(), testing::full_report(), kFirst);
  const KeptRunOutcome kept =
      keep_and_compare(root.path(), testing::sample_facts(), slower_single_core(), kFirst + std::chrono::minutes(1));
  ASSERT_TRUE(kept.against_previous);

  std::vector<Row> rows;
  std::vector<Tile> tiles;
  bool note = false;
  for (const ResultItem& item : results_block(slower_single_core(), "/tmp", &*kept.against_previous)) {
    if (auto* r = std::get_if<Row>(&item)) rows.push_back(*r);
    if (auto* t = std::get_if<Tiles>(&item)) tiles.insert(tiles.end(), t->tiles.begin(), t->tiles.end());
    if (auto* n = std::get_if<Note>(&item)) note = note || n->text.starts_with("Changes are against the previous run");
  }
  EXPECT_TRUE(note);
  auto row = [&](std::string_view label) {
    for (const Row& r : rows) {
      if (r.label == label) return r;
    }
    ADD_FAILURE() << label;
    return Row{};
  };
  auto tile = [&](std::string_view caption) {
    for (const Tile& t : tiles) {
      if (t.caption == caption) return t;
    }
    ADD_FAILURE() << caption;
    return Tile{};
  };
  EXPECT_EQ(row("CPU single").delta, "-20.0% worse");
  EXPECT_EQ(row("CPU single").delta_role, Role::Error);
  EXPECT_EQ(row("CPU all cores").delta, "+0.0% within noise (±6.0 %)");
  EXPECT_EQ(row("CPU all cores").delta_role, Role::Muted);
  EXPECT_EQ(row("VRAM").delta, "");  // not a measured figure
  EXPECT_EQ(tile("RAM read").delta, "+0.0% within noise (±24 %)");
  EXPECT_EQ(tile("Instancing").delta, "+0.0% within noise (±10 %)");
  EXPECT_EQ(tile("RT Reflections").delta, "");  // not comparable: no delta

  // Without a previous run nothing changes.
  for (const ResultItem& item : results_block(slower_single_core(), "/tmp")) {
    if (auto* r = std::get_if<Row>(&item)) {
      EXPECT_EQ(r->delta, "") << r->label;
    }
  }

  ComparedFigure better{.change_percent = 12.5, .verdict = Verdict::better};
  EXPECT_EQ(delta_text(better).text, "+12.5% better");
  EXPECT_EQ(delta_text(better).role, Role::Good);
}

TEST(WindowKeptRuns, TheListOpensAnyRunAndComparesTheTwoPicked) {
  testing::FixtureRoot root;
  for (int i = 0; i < 3; ++i) {
    RunReport r = testing::full_report();
    // The three runs get 1.0, 1.25 and 1.5 times the base rate, which gives each pair of runs its
    // own percentage.
    r.cpu.single_rate *= 1 + 0.25 * i;
    (void)keep_and_compare(root.path(), testing::sample_facts(), r, kFirst + std::chrono::minutes(i));
  }
  KeptRunsPanel panel([&] { return list_kept_runs(root.path()); });
  panel.refresh();
  ASSERT_EQ(panel.runs().runs.size(), 3u);
  EXPECT_EQ(kept_run_title(panel.runs().runs[0]), "2027-01-15 08:00:00 UTC");

  // Toggling the same index twice opens the run and closes it again, after which opened() is null.
  panel.toggle_open(1);
  ASSERT_NE(panel.opened(), nullptr);
  EXPECT_EQ(panel.opened()->name, panel.runs().runs[1].name);
  panel.toggle_open(1);
  EXPECT_EQ(panel.opened(), nullptr);

  // Dereferences comparison(), so call it only while two runs are picked. It looks the figure up
  // afresh on each call and therefore follows later picks.
  auto single = [&] {
    for (const ComparedFigure& f : panel.comparison()->figures) {
      if (f.key == "cpu.single_rate") return f;
    }
    return ComparedFigure{};
  };
  panel.toggle_pick(2);
  EXPECT_FALSE(panel.comparison());
  panel.toggle_pick(0);  // picked newer first: still compared older to newer
  ASSERT_TRUE(panel.comparison());
  // Run 2 against run 0 is 1.5 / 1.0, or +50%. Comparing in picking order would instead give a
  // drop of about 33%.
  EXPECT_NEAR(*single().change_percent, 50, 1e-9);
  EXPECT_EQ(single().verdict, Verdict::better);
  panel.toggle_pick(1);  // a third pick drops the first (run 2)
  EXPECT_FALSE(panel.picked(2));
  // Runs 0 and 1 remain: 1.25 / 1.0 is +25%. Had run 0 been dropped instead, 1.5 / 1.25 would give
  // +20%.
  EXPECT_NEAR(*single().change_percent, 25, 1e-9);
  // Picking a picked run again removes it; run 0 alone is not enough for a comparison.
  panel.toggle_pick(1);
  EXPECT_FALSE(panel.comparison());
}

}  // namespace
}  // namespace hv
