#include "compare/comparison.h"
#include "compare/comparison_output.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "session/rounds.h"
#include "session/run_document.h"
#include "app/report_fixture.h"

namespace hv {
namespace {

// Both sides of a comparison get the same group and key from here, so a verdict can depend on
// nothing but direction, kind, value, spread and the reason for a missing value.
Figure figure(FigureKind kind, Better better, std::optional<double> value, double spread, std::string why = "") {
  Figure f{"G", "g.x", "X", "u", better, kind, value, std::move(why), spread};
  return f;
}

TEST(CompareFigure, VerdictsFollowDirectionBandAndFloor) {
  const double cpu_floor = noise_floor_percent(FigureKind::cpu);
  const double latency_floor = noise_floor_percent(FigureKind::latency);
  // The "small spreads" case needs this: the mean of 0.2 and 0.4 is 0.3, which must lie below the
  // floor for the floor to be the band.
  ASSERT_GT(cpu_floor, 1.0);
  struct Case {
    const char* what;
    FigureKind kind;
    Better better;
    double old_value, old_spread, new_value, new_spread;
    Verdict verdict;
    // Expected band in percent, the wider of the kind's floor and the mean spread. With spreads 30
    // and 40 it is 35, so a change of +18 % is noise and -36 % is worse. A change equal to the
    // band, 20 against 20, still counts as noise.
    double band;
  } cases[] = {
      {"rate up", FigureKind::cpu, Better::higher, 100, 0, 120, 0, Verdict::better, cpu_floor},
      {"rate down", FigureKind::cpu, Better::higher, 100, 0, 80, 0, Verdict::worse, cpu_floor},
      {"latency up is worse", FigureKind::latency, Better::lower, 10, 0, 15, 0, Verdict::worse, latency_floor},
      {"latency down is better", FigureKind::latency, Better::lower, 10, 0, 6, 0, Verdict::better, latency_floor},
      {"inside the floor", FigureKind::cpu, Better::higher, 100, 0, 100 + cpu_floor * 0.9, 0,
       Verdict::within_noise, cpu_floor},
      {"small spreads keep the floor", FigureKind::cpu, Better::higher, 100, 0.2, 100 - cpu_floor * 0.9, 0.4,
       Verdict::within_noise, cpu_floor},
      // The band is the mean of the two runs' spreads when that is wider.
      {"inside the spreads' band", FigureKind::cpu, Better::higher, 100, 30, 118, 40, Verdict::within_noise, 35},
      {"outside the spreads' band", FigureKind::cpu, Better::higher, 100, 30, 64, 40, Verdict::worse, 35},
      {"on the band's edge", FigureKind::cpu, Better::higher, 100, 20, 120, 20, Verdict::within_noise, 20},
      {"unchanged", FigureKind::disk, Better::higher, 5, 0, 5, 0, Verdict::within_noise,
       noise_floor_percent(FigureKind::disk)},
  };
  for (const Case& c : cases) {
    const ComparedFigure r = compare_figure(figure(c.kind, c.better, c.old_value, c.old_spread),
                                            figure(c.kind, c.better, c.new_value, c.new_spread));
    EXPECT_EQ(r.verdict, c.verdict) << c.what;
    EXPECT_DOUBLE_EQ(r.band_percent, c.band) << c.what;
    ASSERT_TRUE(r.change_percent) << c.what;
    EXPECT_NEAR(*r.change_percent, (c.new_value - c.old_value) / c.old_value * 100, 1e-9) << c.what;
  }
}

TEST(CompareFigure, AFigureMissingOnEitherSideIsNotComparableWithTheReason) {
  const Figure ok = figure(FigureKind::fps, Better::higher, 60, 1);
  const Figure gone = figure(FigureKind::fps, Better::higher, std::nullopt, 0, "ray query unavailable");
  const Figure failed = figure(FigureKind::fps, Better::higher, std::nullopt, 0, "render target could not be created");
  struct Case {
    const Figure& old_figure;
    const Figure& new_figure;
    const char* reason;
  } cases[] = {
      {gone, ok, "old run: ray query unavailable"},
      {ok, gone, "new run: ray query unavailable"},
      {gone, gone, "both runs: ray query unavailable"},
      {gone, failed, "old run: ray query unavailable; new run: render target could not be created"},
  };
  for (const Case& c : cases) {
    const ComparedFigure r = compare_figure(c.old_figure, c.new_figure);
    EXPECT_EQ(r.verdict, Verdict::not_comparable);
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_FALSE(r.change_percent);
  }
}

RunFigures figures_of(const RunReport& report, MachineFacts facts = testing::sample_facts()) {
  auto f = read_run_figures(run_document_text(facts, report));
  // gtest builds the message only when the check fails, so error() is not read from a successful
  // result. ASSERT_TRUE cannot stand here, as it returns without a value; an empty RunFigures lets
  // the test go on to its own checks.
  EXPECT_TRUE(f) << f.error();
  return f ? *f : RunFigures{};
}

TEST(CompareRuns, ASingleCoreRateLoweredByAFifthIsTheOnlyFigureThatIsWorse) {
  RunReport slower = testing::full_report();
  slower.cpu.single_rate *= 0.8;
  const Comparison c = compare_runs({figures_of(testing::full_report()), "old.json", "4"},
                                    {figures_of(slower), "new.json", "4"});
  EXPECT_TRUE(c.same_machine);
  ASSERT_FALSE(c.figures.empty());
  for (const ComparedFigure& f : c.figures) {
    if (f.key == "cpu.single_rate") {
      EXPECT_EQ(f.verdict, Verdict::worse);
      EXPECT_NEAR(*f.change_percent, -20, 1e-9);
    } else if (f.old_value) {
      EXPECT_EQ(f.verdict, Verdict::within_noise) << f.key;
    } else {
      // The fixture leaves some sections unmeasured (zero or null).
      EXPECT_EQ(f.verdict, Verdict::not_comparable) << f.key;
    }
  }
}

// Figures of a section that other work shared are not compared, whichever
// run it was; the figures of the quiet sections are.
TEST(CompareRuns, FiguresMeasuredWhileTheProcessorWasSharedAreNotComparable) {
  RunReport busy = testing::full_report();
  busy.shared_processor = {{"preflight", 90}, {"cpu", 35}};
  RunReport busy_memory = testing::full_report();
  busy_memory.shared_processor = {{"memory", 20}};
  struct Case {
    const char* name;
    const RunReport& old_run;
    const RunReport& new_run;
    std::string group;
    std::string reason;
  };
  const Case cases[] = {
      {"new run busy", testing::full_report(), busy, "CPU", "the new run shared the processor with other work (35 %)"},
      {"old run busy", busy, testing::full_report(), "CPU", "the old run shared the processor with other work (35 %)"},
      {"both", busy_memory, busy_memory, "Memory", "both runs shared the processor with other work (20 % and 20 %)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Comparison cmp = compare_runs({figures_of(c.old_run), "old.json", "4"}, {figures_of(c.new_run), "new.json", "4"});
    size_t shared = 0;
    for (const ComparedFigure& f : cmp.figures) {
      if (f.group == c.group) {
        ++shared;
        EXPECT_EQ(f.verdict, Verdict::not_comparable) << f.key;
        EXPECT_EQ(f.reason, c.reason) << f.key;
        EXPECT_FALSE(f.change_percent) << f.key;
      } else {
        EXPECT_EQ(f.reason.find("shared the processor"), std::string::npos) << f.key;
      }
    }
    EXPECT_GE(shared, 2u);
  }
}

// The LLM figures are measured inside the extended part: a run that chose
// both has one reading for the two, and the LLM figures take it; a run of
// the LLM tests alone has a reading of their own.
TEST(CompareRuns, LlmFiguresTakeTheReadingThatCoveredThem) {
  RunReport whole = testing::full_report();
  whole.shared_processor = {{"extended", 30}};
  RunReport alone = testing::full_report();
  alone.shared_processor = {{"llm", 25}, {"extended", 60}};
  for (const auto& [busy, percent] : {std::pair<const RunReport&, const char*>{whole, "30"}, {alone, "25"}}) {
    const Comparison cmp =
        compare_runs({figures_of(testing::full_report()), "old.json", "4"}, {figures_of(busy), "new.json", "4"});
    size_t llm = 0;
    for (const ComparedFigure& f : cmp.figures) {
      if (f.group != "LLM" || !f.old_value) continue;
      ++llm;
      EXPECT_EQ(f.reason, fmt::format("the new run shared the processor with other work ({} %)", percent)) << f.key;
    }
    EXPECT_GE(llm, 2u);
  }
}

// A sitting of rounds: the single-core rate moved 30 % between its rounds,
// RAM read not at all. The band of each figure is the rounds' own spread
// (never narrower than the passes' spreads), not the floor of its kind.
TEST(CompareRuns, ARunsOwnRoundsSetTheBand) {
  auto sitting = [](double read_factor) {
    std::vector<RunReport> rounds;
    for (double k : {1.0, 0.9, 1.2}) {
      RunReport r = testing::full_report();
      r.cpu.single_rate *= k;
      r.memory.read.sustained *= read_factor;
      rounds.push_back(std::move(r));
    }
    return median_report(std::move(rounds));
  };
  const RunFigures before = figures_of(sitting(1.0));
  const RunFigures after = figures_of(sitting(1.06));
  auto figure = [](const Comparison& c, std::string_view key) {
    for (const ComparedFigure& f : c.figures) {
      if (f.key == key) return f;
    }
    return ComparedFigure{};
  };
  const Comparison both = compare_runs({before, "old.json", "4"}, {after, "new.json", "4"});
  EXPECT_NEAR(figure(both, "cpu.single_rate").band_percent, 30.0, 1e-9);
  // RAM read's passes spread 4 % (the fixture's 0.04); 6 % is past that,
  // though well inside the memory floor.
  ASSERT_GT(noise_floor_percent(FigureKind::memory), 6.0);
  EXPECT_NEAR(figure(both, "memory.read").band_percent, 4.0, 1e-9);
  EXPECT_EQ(figure(both, "memory.read").verdict, Verdict::better);

  // Only one side in rounds: its spread stands in for the floor.
  const Comparison one = compare_runs({figures_of(testing::full_report()), "old.json", "4"}, {after, "new.json", "4"});
  EXPECT_NEAR(figure(one, "cpu.single_rate").band_percent, 30.0, 1e-9);
  // Rounds that agree leave the band to the passes' own spread (2 % here).
  EXPECT_NEAR(figure(one, "gpu.fp32").band_percent, 2.0, 1e-9);
}

TEST(CompareRuns, OtherTestVersionAbsentFiguresAndOtherMachines) {
  const RunFigures full = figures_of(testing::full_report());
  const RunFigures bare = figures_of(testing::bare_report());

  const Comparison versions = compare_runs({full, "a", "3"}, {full, "b", "4"});
  for (const ComparedFigure& f : versions.figures) {
    EXPECT_EQ(f.verdict, Verdict::not_comparable) << f.key;
    EXPECT_EQ(f.reason, "test version 3 against 4") << f.key;
  }
  // An unknown version on one side does not block the comparison.
  EXPECT_EQ(compare_runs({full, "a", std::nullopt}, {full, "b", "4"}).figures.front().verdict,
            Verdict::within_noise);

  // The bare run has no FPS section: its scenes are absent in the new run and
  // stay in their group, before the figures that follow it.
  const Comparison lost = compare_runs({full, "a", "4"}, {bare, "b", "4"});
  // Finds a figure's position, so that both its contents and its order can be checked. An unknown
  // key records a failure and yields 0, since FAIL() cannot return a value from the lambda.
  auto at = [&](const std::string& key) {
    for (size_t i = 0; i < lost.figures.size(); ++i) {
      if (lost.figures[i].key == key) return i;
    }
    ADD_FAILURE() << key;
    return size_t{0};
  };
  EXPECT_EQ(lost.figures[at("fps.Instancing 1080p.avg")].reason, "absent in the new run");
  EXPECT_EQ(lost.figures[at("disk.read")].reason, "new run: disk unavailable");
  EXPECT_EQ(lost.figures[at("gpu.fp32")].reason, "new run: GPU unavailable");
  EXPECT_LT(at("llm.decode_70b"), at("fps.Instancing 1080p.avg"));
  EXPECT_LT(at("fps.Instancing 4K.p99"), at("sustained.cpu_multi"));
  EXPECT_EQ(lost.figures[at("fps.Instancing 4K.p99")].group, "Rendered FPS");
  // The same pair with the sides swapped, so the reason must now name the old run.
  for (const ComparedFigure& f : compare_runs({bare, "a", "4"}, {full, "b", "4"}).figures) {
    if (f.key == "fps.Instancing 1080p.avg") {
      EXPECT_EQ(f.reason, "absent in the old run");
    }
  }

  MachineFacts other = testing::sample_facts();
  // The chip alone differs; the reports are equal, so same_machine must come from the machine
  // facts.
  other.chip = "Another CPU";
  const Comparison machines = compare_runs({full, "a", "4"}, {figures_of(testing::full_report(), other), "b", "4"});
  EXPECT_FALSE(machines.same_machine);
  EXPECT_EQ(machines.new_machine.chip, "Another CPU");
}

}  // namespace
// A group that neither run measured, for one reason, is one line; a group
// where one side has a figure keeps its rows.
// A signed change with one decimal; one that rounds to zero has no sign of
// its own, whichever side of zero it came from.
TEST(ComparisonText, ChangeTexts) {
  const std::pair<double, const char*> cases[] = {
      {35.14, "+35.1%"}, {-12.25, "-12.2%"}, {0.0, "+0.0%"}, {-0.0, "+0.0%"},
      {-0.04, "+0.0%"},  {0.049, "+0.0%"},   {-0.05, "-0.1%"}, {0.06, "+0.1%"},
  };
  for (const auto& [percent, text] : cases) EXPECT_EQ(change_text(percent), text) << percent;
}

TEST(ComparisonText, AGroupNeitherRunMeasuredIsOneLine) {
  RunReport narrowed = testing::full_report();
  narrowed.measured.remove(Section::Disk);
  narrowed.sections.remove(Section::Disk);
  narrowed.disk.reset();
  const std::string text =
      comparison_text(compare_runs({figures_of(narrowed), "a", "4"}, {figures_of(narrowed), "b", "4"}));
  EXPECT_NE(text.find("\nDisk: both runs: not run\n\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("  Disk read"), std::string::npos) << text;
  EXPECT_NE(text.find("\nCPU\n  CPU single"), std::string::npos) << text;

  // The table opens on the count of each verdict, every figure once.
  RunReport slower = testing::full_report();
  slower.cpu.single_rate *= 0.8;
  const Comparison worse = compare_runs({figures_of(testing::full_report()), "a", "4"}, {figures_of(slower), "b", "4"});
  EXPECT_NE(comparison_text(worse).find(fmt::format("\n\n{}\n\nFigure ", comparison_summary(worse))), std::string::npos);
  EXPECT_TRUE(comparison_summary(worse).starts_with("0 better, 1 worse, ")) << comparison_summary(worse);

  const std::string one_side = comparison_text(
      compare_runs({figures_of(testing::full_report()), "a", "4"}, {figures_of(narrowed), "b", "4"}));
  EXPECT_NE(one_side.find("  Disk read (MB/s)"), std::string::npos) << one_side;
}

}  // namespace hv
