#include "session/rounds.h"

#include <gtest/gtest.h>

#include "app/report_fixture.h"
#include "session/run_document.h"
#include "support/small_suite_config.h"

namespace hv {
namespace {

// Three rounds of one run whose figures move from round to round.
std::vector<RunReport> three_rounds() {
  std::vector<RunReport> rounds;
  const double scale[] = {1.0, 0.9, 1.2};
  for (double k : scale) {
    RunReport r = testing::full_report();
    r.cpu.single_rate *= k;
    r.memory.copy.sustained *= k;
    r.disk->read_q32_iops *= k;
    r.gpu->fp32.sustained *= k;
    r.fps->scenes[1].avg *= k;  // Overdraw 1080p
    r.expanded.cache_latency.points[0].latency_ns *= k;
    *r.expanded.llm.llmDecodeToks8B *= k;
    r.seconds = 10 * k;
    rounds.push_back(std::move(r));
  }
  rounds[1].shared_processor = {{"cpu", 20}};
  rounds[2].shared_processor = {{"cpu", 35}, {"memory", 12}};
  rounds[2].preflight.background_cpu_percent = 50;
  return rounds;
}

TEST(MedianReport, EachFigureIsTheMedianOfItsRounds) {
  const RunReport one = testing::full_report();
  const RunReport m = median_report(three_rounds());
  EXPECT_DOUBLE_EQ(m.cpu.single_rate, one.cpu.single_rate);
  EXPECT_DOUBLE_EQ(m.memory.copy.sustained, one.memory.copy.sustained);
  EXPECT_DOUBLE_EQ(m.expanded.memory.copy, one.memory.copy.sustained);
  EXPECT_DOUBLE_EQ(m.disk->read_q32_iops, one.disk->read_q32_iops);
  EXPECT_DOUBLE_EQ(m.expanded.disk_extended.read_q32_iops, one.disk->read_q32_iops);
  EXPECT_DOUBLE_EQ(m.gpu->fp32.sustained, one.gpu->fp32.sustained);
  EXPECT_DOUBLE_EQ(m.fps->scenes[1].avg, one.fps->scenes[1].avg);
  EXPECT_DOUBLE_EQ(m.expanded.cache_latency.points[0].latency_ns, one.expanded.cache_latency.points[0].latency_ns);
  EXPECT_DOUBLE_EQ(*m.expanded.llm.llmDecodeToks8B, *one.expanded.llm.llmDecodeToks8B);
  // The sitting's time, the first round's pre-flight, every round's busy parts at their largest.
  EXPECT_DOUBLE_EQ(m.seconds, 31.0);
  EXPECT_EQ(m.preflight.background_cpu_percent, 2u);
  EXPECT_EQ(m.shared_processor, (std::vector<SharedProcessor>{{"cpu", 35}, {"memory", 12}}));
  ASSERT_EQ(m.rounds.size(), 3u);
  EXPECT_DOUBLE_EQ(m.rounds[2].cpu.single_rate, one.cpu.single_rate * 1.2);

  // One round is an ordinary run.
  const RunReport single = median_report({testing::full_report()});
  EXPECT_TRUE(single.rounds.empty());
}

// The document keeps each round's results, and only a sitting has them.
TEST(MedianReport, DocumentKeepsTheRoundsOnlyForASitting) {
  const RunReport m = median_report(three_rounds());
  const std::string text = run_document_text(testing::sample_facts(), m);
  EXPECT_NE(text.find("\n    \"rounds\": [\n      {\n        \"cpu\": {\n"), std::string::npos);
  EXPECT_EQ(run_document_text(testing::sample_facts(), testing::full_report()).find("\"rounds\""), std::string::npos);
}

TEST(RoundsLine, NamesTheRoundsAndTheWidestSpread) {
  EXPECT_EQ(rounds_line(3, 3, RoundSpread{"RAM write", 5.06}),
            "Rounds       3 in one sitting; each figure is their median; widest run-to-run spread 5.1 % (RAM write)");
  EXPECT_EQ(rounds_line(2, 5, std::nullopt), "Rounds       2 of 5 in one sitting before the stop; each figure is their median");
}

// Two small rounds: each runs every chosen task with flags of its own; a
// stop in the second keeps the first.
TEST(RunRounds, EachRoundRunsTheSectionsAndAStopKeepsTheFinishedRounds) {
  SectionSet cpu = SectionSet::none();
  cpu.add(Section::Cpu);
  for (bool stop_in_second : {false, true}) {
    SCOPED_TRACE(stop_in_second ? "stopped in the second round" : "two rounds");
    StopFlag stop{false};
    std::vector<unsigned> announced;
    int cpu_all_finished = 0;
    auto sink = [&](const ProgressEvent& e) {
      if (e.kind != ProgressEvent::Kind::Finished || e.task != TaskId::CpuSingle) return;
      if (e.detail != "stopped") ++cpu_all_finished;
      if (stop_in_second && announced.size() == 2) stop = true;
    };
    auto result = run_rounds(local_seed(), sink, &stop, Presentation::OffScreen, testing::small_suite_config(), cpu,
                             2, [&](unsigned k) { announced.push_back(k); });
    ASSERT_TRUE(result);
    EXPECT_EQ(announced, (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(cpu_all_finished, 2);
    EXPECT_EQ(result->stopped, stop_in_second);
    // A stop in the second round keeps the first, as the sitting's one round.
    EXPECT_EQ(result->rounds.size(), stop_in_second ? 1u : 2u);
    EXPECT_GT(result->cpu.single_rate, 0.0);
  }
}

}  // namespace
}  // namespace hv
