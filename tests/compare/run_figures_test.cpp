#include "compare/run_figures.h"

#include <gtest/gtest.h>

#include "app/report_fixture.h"
#include "compare/comparison.h"
#include "session/run_document.h"

namespace hv {
namespace {

// Returns a pointer into r.figures, valid while r lives, or nullptr when the key is not listed at
// all, which differs from a figure whose value is empty.
const Figure* find(const RunFigures& r, std::string_view key) {
  for (const Figure& f : r.figures) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

TEST(RunFigures, ReadsTheDocumentAsTheProgramWritesIt) {
  auto r = read_run_figures(run_document_text(testing::sample_facts(), testing::full_report()));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->machine.chip, "AMD Ryzen 9 7950X 16-Core Processor");
  EXPECT_EQ(r->machine.ram_gb, 64u);
  struct Case {
    const char* key;
    std::optional<double> value;
    double spread;
    Better better;
    // Compared as a whole: empty for a measured figure, the exact reason otherwise.
    const char* unavailable;
  } cases[] = {
      {"cpu.single_rate", 51.2, 3.7, Better::higher, ""},
      {"memory.read", 60.25, 4.0, Better::higher, ""},
      {"disk.read", 3100.6, 2.0, Better::higher, ""},
      {"cache_latency.1048576", 4.5, 0, Better::lower, ""},
      {"fps.Instancing 4K.p99", 4.0, 2.0, Better::lower, ""},
      {"fps.RT Shadows 1440p.avg", std::nullopt, 0, Better::higher, "ray query unavailable"},
      // Bandwidth present, 70B absent: the weights do not fit.
      {"llm.decode_70b", std::nullopt, 0, Better::higher, "42 GB weights do not fit this VRAM"},
      {"llm.prefill_512", 500.0, 0, Better::higher, ""},
      // Sections the fixture leaves at zero were not measured.
      {"cpu_pack.integer_mops", std::nullopt, 0, Better::higher, "not measured"},
      {"latency.268435456", 85.5, 0, Better::lower, ""},
  };
  for (const Case& c : cases) {
    const Figure* f = find(*r, c.key);
    ASSERT_NE(f, nullptr) << c.key;
    if (c.value) {
      ASSERT_TRUE(f->value) << c.key;
      EXPECT_DOUBLE_EQ(*f->value, *c.value) << c.key;
    } else {
      EXPECT_FALSE(f->value) << c.key;
    }
    EXPECT_NEAR(f->spread_percent, c.spread, 1e-9) << c.key;
    EXPECT_EQ(f->better, c.better) << c.key;
    EXPECT_EQ(f->unavailable, c.unavailable) << c.key;
  }
}

TEST(RunFigures, AbsentSectionsGiveTheirReason) {
  auto r = read_run_figures(run_document_text(testing::sample_facts(), testing::bare_report()));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(find(*r, "disk.write")->unavailable, "disk unavailable");
  EXPECT_EQ(find(*r, "disk_extended.read_q32_iops")->unavailable, "disk unavailable");
  EXPECT_EQ(find(*r, "gpu.fp32")->unavailable, "GPU unavailable");
  // The bare report has no scenes, so this key itself is missing, while the disk and GPU figures
  // stay listed with a reason.
  EXPECT_EQ(find(*r, "fps.Instancing 1080p.avg"), nullptr);
  EXPECT_TRUE(find(*r, "cpu.multi_rate")->value);
}

// A run of chosen sections left the disk and GPU out: they were not run, which
// is not the same as a disk or device the run could not use.
TEST(RunFigures, SectionsLeftOutReadNotRun) {
  RunReport report = testing::bare_report();
  report.sections = SectionSet::all();
  report.sections.remove(Section::Disk);
  report.sections.remove(Section::Gpu);
  // The measured set equals the chosen one, so Disk and Gpu are missing from both and no chosen
  // section counts as unfinished.
  report.measured = report.sections;
  auto r = read_run_figures(run_document_text(testing::sample_facts(), report));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(find(*r, "disk.write")->unavailable, "not run");
  EXPECT_EQ(find(*r, "disk_extended.read_q32_iops")->unavailable, "not run");
  EXPECT_EQ(find(*r, "gpu.fp32")->unavailable, "not run");
  EXPECT_TRUE(find(*r, "cpu.multi_rate")->value);
}

// A stopped run's finished tasks keep their figures; the figures its stop
// kept from being measured read "stopped", and a comparison with a whole run
// says so for those only.
TEST(RunFigures, FiguresTheStopKeptFromBeingMeasuredReadStopped) {
  RunReport report = testing::stopped_report(TaskId::DiskRandom);
  report.expanded.disk_extended.read_q1_iops = 0;
  auto r = read_run_figures(run_document_text(testing::sample_facts(), report));
  ASSERT_TRUE(r) << r.error();
  EXPECT_NEAR(*find(*r, "disk.write")->value, 1800.4, 1e-9);
  EXPECT_EQ(find(*r, "disk_extended.read_q1_iops")->unavailable, "stopped");
  EXPECT_EQ(find(*r, "gpu.fp32")->unavailable, "stopped");
  EXPECT_TRUE(find(*r, "cpu.multi_rate")->value);

  auto whole = read_run_figures(run_document_text(testing::sample_facts(), testing::full_report()));
  ASSERT_TRUE(whole);
  const Comparison c = compare_runs({*whole, "old.json", "4"}, {*r, "new.json", "4"});
  for (const ComparedFigure& f : c.figures) {
    if (f.key == "disk.write" || f.key == "cpu.single_rate") {
      EXPECT_EQ(f.verdict, Verdict::within_noise) << f.key;
    }
    // (The fixture's old run has no extended disk figures.)
    if (f.key == "disk_extended.read_q1_iops") {
      EXPECT_EQ(f.reason, "old run: not measured; new run: stopped");
    }
    if (f.key == "gpu.fp32") {
      EXPECT_EQ(f.reason, "new run: stopped");
    }
    // The old run's FPS scenes, which the new run never reached.
    if (f.key == "fps.Instancing 1080p.avg") {
      EXPECT_EQ(f.reason, "new run: stopped");
    }
  }
}

TEST(RunFigures, RefusesWhatIsNotACompleteRunDocument) {
  const std::string good = run_document_text(testing::sample_facts(), testing::full_report());
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"", "the file is empty"},
      {good.substr(0, good.size() / 2), "line"},
      {good + "{}", "more follows the end of the document at line"},
      {"[]", "not a run document: the top level is not an object"},
      {R"({"machine": {}})", "missing `results`"},
      {replaced("\"chip\": \"AMD Ryzen 9 7950X 16-Core Processor\",", ""), "missing `machine.chip`"},
      {R"({"id": "abc", "runs": []})", "missing `machine`"},
      {replaced("\"single_rate\": 51.2", "\"single_rate\": \"fast\""), "`results.cpu.single_rate` is not a number"},
      {replaced("\"ram_gb\": 64", "\"ram_gb\": -64"), "`machine.ram_gb` is not an unsigned integer"},
      {replaced("\"scenes\": [", "\"scenes\": [7, "), "`results.fps.scenes[0]` is not an object"},
      {replaced("\"memory\": {\n      \"bytes\"", "\"memory\": null, \"x\": {\n      \"bytes\""),
       "`results.memory` is not an object"},
      {replaced("\"chip\":", "\"chip\": \"twice\",\n    \"chip\":"), "duplicate"},
  };
  for (const Case& c : cases) {
    auto r = read_run_figures(c.text);
    ASSERT_FALSE(r) << c.message;
    EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
  }
}

}  // namespace
// A file that is not JSON gets a sentence with its line and column, never
// the parser's own wording.
TEST(RunFigures, ASyntaxProblemIsOneSentenceWithItsPlace) {
  const struct {
    const char* text;
    const char* sentence;
  } cases[] = {
      {"{\n  \"machine\": {\n    \"chip\": \"AMD Ry", "the file ends in the middle of a text at line 3, column 19"},
      {"{\"machine\": {\"chip\": 3", "the file ends in the middle of the document at line 1, column 22"},
      {" \n\t", "the file is empty"},
      {"{\"a\": tru}", "a value that is not JSON at line 1, column 10"},
      {"{\"a\": -}", "a malformed number at line 1, column 8"},
      {"{\"a\" 1}", "something out of place where ':' belongs at line 1, column 7"},
      {"{\"a\": \"x\x01\"}", "a control character inside a text at line 1, column 9"},
      {"{\"a\": 1} x", "more follows the end of the document at line 1, column 10"},
  };
  for (const auto& c : cases) {
    auto r = read_run_figures(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.sentence) << c.text;
  }
}

// No device answered: every figure that needed one is missing for that
// cause, in place of each test's own failure; a named device keeps them.
TEST(RunFigures, WithoutAVulkanDriverTheCauseStandsForEachFailure) {
  auto without = read_run_figures(run_document_text(testing::without_vulkan_facts(), testing::without_vulkan_report()));
  ASSERT_TRUE(without) << without.error();
  for (const char* key : {"gpu.fp32", "gpu_transfer.bandwidth_gbs", "llm.prefill_4096", "fps.Overdraw 1440p.avg",
                          "sustained.fps_avg"}) {
    const Figure* f = find(*without, key);
    ASSERT_NE(f, nullptr) << key;
    EXPECT_EQ(f->unavailable, "no Vulkan driver was found") << key;
  }
  EXPECT_TRUE(find(*without, "cpu.single_rate")->value);
  auto named = read_run_figures(run_document_text(testing::sample_facts(), testing::without_vulkan_report()));
  ASSERT_TRUE(named);
  EXPECT_EQ(find(*named, "fps.Overdraw 1440p.avg")->unavailable, "the 2560x1440 Vulkan render target could not be created");
}

}  // namespace hv
