#include "ui/figure_view.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/report_fixture.h"
#include "session/run_document.h"
#include "support/time_zone.h"

namespace hv {
namespace {

RunFigures figures_of(const RunReport& report) {
  auto r = read_run_figures(run_document_text(testing::sample_facts(), report));
  EXPECT_TRUE(r) << r.error();
  return r ? *r : RunFigures{};
}

const FigureSection* section(const std::vector<FigureSection>& all, std::string_view heading) {
  for (const FigureSection& s : all) {
    if (s.heading == heading) return &s;
  }
  ADD_FAILURE() << heading;
  return nullptr;
}

const FigureLine* line(const FigureSection* s, std::string_view label) {
  if (!s) return nullptr;
  for (const FigureLine& l : s->lines) {
    if (l.label == label) return &l;
  }
  ADD_FAILURE() << label;
  return nullptr;
}

// Every group in the run page's order, each figure with its unit or why it
// is missing; the headline figures once, at the top, when asked.
TEST(FigureView, EveryFigureInTheRunPagesOrder) {
  const RunFigures run = figures_of(testing::full_report());
  const std::vector<FigureSection> all = figure_sections(run);
  std::vector<std::string> headings;
  for (const FigureSection& s : all) headings.push_back(s.heading);
  EXPECT_EQ(headings, (std::vector<std::string>{"CPU", "SUSTAINED CPU AND FPS", "CPU PACK", "INFERENCE", "MEMORY",
                                                "MEMORY DETAIL", "CACHE LATENCY", "DISK", "GPU", "LLM",
                                                "RENDERED FPS"}));
  EXPECT_EQ(*line(section(all, "CPU"), "CPU single"), (FigureLine{"CPU single", "51.2 Mwork/s", "", Role::Muted}));
  EXPECT_EQ(line(section(all, "CACHE LATENCY"), "Cache 4 KiB")->value, "0.750 ns");
  EXPECT_EQ(line(section(all, "RENDERED FPS"), "RT Shadows 1440p avg")->value, "N/A (ray query unavailable)");
  // Nothing of the pack was measured, for one reason: one line.
  EXPECT_EQ(section(all, "CPU PACK")->missing, "Not measured.");
  EXPECT_TRUE(section(all, "CPU PACK")->lines.empty());

  const std::vector<FigureSection> rest = figure_sections(run, nullptr, true);
  EXPECT_TRUE(std::none_of(rest.begin(), rest.end(), [](const FigureSection& s) { return s.heading == "CPU"; }));
  const FigureSection* fps = section(rest, "RENDERED FPS");
  ASSERT_NE(fps, nullptr);
  for (const FigureLine& l : fps->lines) EXPECT_FALSE(l.label.ends_with(" avg") && l.value != "N/A (ray query unavailable)") << l.label;
  EXPECT_NE(line(fps, "Instancing 1080p p99 frame"), nullptr);
}

// Without a driver the headline names the cause for the GPU and the FPS;
// the list below it says it once more only for the modeled LLM rates.
TEST(FigureView, WithoutAVulkanDriverTheListDoesNotRepeatTheHeadline) {
  auto run = read_run_figures(run_document_text(testing::without_vulkan_facts(), testing::without_vulkan_report()));
  ASSERT_TRUE(run) << run.error();
  const std::vector<FigureSection> rest = figure_sections(*run, nullptr, true);
  size_t said = 0;
  for (const FigureSection& s : rest) {
    if (s.missing == "No Vulkan driver was found.") ++said;
    for (const FigureLine& l : s.lines) EXPECT_EQ(l.value.find("Vulkan"), std::string::npos) << l.label;
  }
  EXPECT_EQ(said, 1u);
  EXPECT_EQ(section(rest, "LLM")->missing, "No Vulkan driver was found.");
}

// Against the previous run each line carries its change, the band beside
// "within noise", and the summary counts every figure once.
TEST(FigureView, AComparisonGroupedWithItsBandsAndSummary) {
  RunReport slower = testing::full_report();
  slower.cpu.single_rate *= 0.8;
  const Comparison c = compare_runs({figures_of(testing::full_report()), "a", "4"}, {figures_of(slower), "b", "4"});
  const std::vector<FigureSection> all = compared_sections(c);
  EXPECT_EQ(*line(section(all, "CPU"), "CPU single"),
            (FigureLine{"CPU single", "51.2 Mwork/s \u2192 41.0 Mwork/s", "-20.0% worse", Role::Error}));
  EXPECT_EQ(line(section(all, "MEMORY"), "RAM read")->delta, "+0.0% within noise (\u00b124 %)");
  EXPECT_EQ(line(section(all, "LLM"), "Decode 70B Q4")->delta,
            "not comparable: both runs: 42 GB weights do not fit this VRAM");
  EXPECT_EQ(section(all, "CPU PACK")->missing, "Both runs: not measured.");

  Comparison small;
  for (Verdict v : {Verdict::better, Verdict::worse, Verdict::within_noise, Verdict::not_comparable,
                    Verdict::not_comparable}) {
    ComparedFigure f;
    f.verdict = v;
    small.figures.push_back(f);
  }
  EXPECT_EQ(comparison_summary(small), "1 better, 1 worse, 1 within noise, 2 not comparable");
  EXPECT_TRUE(compared_sections(Comparison{}).empty());
}

// A kept run's row: its end in local time, its headline figures, and a mark
// when it measured only some sections.
TEST(FigureView, KeptRunRowsTellRunsApart) {
  const testing::TimeZone zone("CET-1");
  KeptRun run{"/runs/20261215T154700.123Z-v4.json", "20261215T154700.123Z-v4.json", "4",
              figures_of(testing::full_report())};
  KeptRunRow row = kept_run_row(run);
  EXPECT_EQ(row.time, "2026-12-15 16:47");
  EXPECT_EQ(row.figures, "CPU 51.2 / 1024 Mwork/s \u00b7 RAM 60.2 GB/s \u00b7 FP32 61000 GFLOP/s");
  EXPECT_TRUE(row.marks.empty());

  RunReport narrowed = testing::full_report();
  narrowed.measured.remove(Section::Gpu);
  narrowed.sections.remove(Section::Gpu);
  narrowed.gpu.reset();
  run.figures = figures_of(narrowed);
  row = kept_run_row(run);
  EXPECT_EQ(row.figures, "CPU 51.2 / 1024 Mwork/s \u00b7 RAM 60.2 GB/s \u00b7 FP32 - GFLOP/s");
  EXPECT_EQ(row.marks, std::vector<std::string>{"narrowed"});
  narrowed.shared_processor = {{"cpu", 35.2}};
  run.figures = figures_of(narrowed);
  EXPECT_EQ(kept_run_row(run).marks, (std::vector<std::string>{"narrowed", "shared the processor"}));
  EXPECT_EQ(kept_run_local_time("mine.json"), "mine.json");
}

}  // namespace
}  // namespace hv
