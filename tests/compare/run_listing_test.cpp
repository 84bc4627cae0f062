#include "compare/run_listing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/report_fixture.h"
#include "session/run_document.h"

namespace hv {
namespace {

RunFigures figures_of(const MachineFacts& facts, const RunReport& report) {
  auto r = read_run_figures(run_document_text(facts, report));
  EXPECT_TRUE(r) << r.error();
  return r ? *r : RunFigures{};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

bool has(const std::vector<std::string>& lines, std::string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Every figure of the document has its line under its group, measured or
// not, so that nothing measured is left out of the terminal's view.
TEST(RunListing, EveryFigureUnderItsGroup) {
  const RunFigures run = figures_of(testing::sample_facts(), testing::full_report());
  const std::string text = run_listing_text(run, "a.json");
  const std::vector<std::string> lines = lines_of(text);
  std::vector<std::string> squeezed;
  for (std::string l : lines) {
    for (size_t at = l.find("   "); at != std::string::npos; at = l.find("   ")) l.erase(at, 1);
    for (size_t at = l.find("  ", 2); at != std::string::npos; at = l.find("  ", 2)) l.erase(at, 1);
    squeezed.push_back(l);
  }
  EXPECT_TRUE(text.starts_with("Run          a.json\nMachine      AMD Ryzen 9 7950X 16-Core Processor / Linux "
                               "Debian GNU/Linux 12 / 64 GB / AMD Radeon RX 7900 XTX\n\nCPU\n"))
      << text;
  // Columns aside: the label and unit, the value, and why one is missing.
  for (const char* line : {
           "  CPU single (Mwork/s) 51.2",
           "  Cache 1 MiB (ns, lower is better) 4.50",
           "  Cache 4 KiB (ns, lower is better) 0.750",
           "  GPU transfer (GB/s) - not measured",
           "  RT Shadows 1440p avg (fps) - ray query unavailable",
           "  Decode 70B Q4 (tok/s) - 42 GB weights do not fit this VRAM",
           "Sustained: not measured",
       }) {
    EXPECT_TRUE(has(squeezed, line)) << line << "\n" << text;
  }
  for (const Figure& f : run.figures) {
    const bool listed = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.starts_with("  " + f.label + " (") || l.starts_with(f.group + ": ");
    });
    EXPECT_TRUE(listed) << f.key;
  }
  // The value column lines up.
  const size_t at = lines[4].size();
  for (const std::string& l : lines) {
    if (l.starts_with("  ") && !l.ends_with(" not measured") && l.find(" -  ") == std::string::npos) {
      EXPECT_EQ(l.size(), at) << l;
    }
  }
}

// A group with nothing measured, all for one reason, is one line; one with a
// figure, or with reasons that differ, lists each.
TEST(RunListing, AGroupMissingForOneReasonIsOneLine) {
  RunReport narrowed = testing::full_report();
  narrowed.measured.remove(Section::Disk);
  narrowed.sections.remove(Section::Disk);
  narrowed.disk.reset();
  const std::vector<std::string> lines =
      lines_of(run_listing_text(figures_of(testing::sample_facts(), narrowed), "a.json"));
  EXPECT_TRUE(has(lines, "Disk: not run"));
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("  Disk "); }));

  const std::vector<std::string> without =
      lines_of(run_listing_text(figures_of(testing::without_vulkan_facts(), testing::without_vulkan_report()), "b"));
  for (const char* line : {"GPU: no Vulkan driver was found", "LLM: no Vulkan driver was found",
                           "Rendered FPS: no Vulkan driver was found"}) {
    EXPECT_TRUE(has(without, line)) << line;
  }
  // A device that failed at each size for that size's reason: one line each.
  const std::vector<std::string> failed =
      lines_of(run_listing_text(figures_of(testing::sample_facts(), testing::without_vulkan_report()), "b"));
  EXPECT_TRUE(has(failed, "GPU: GPU unavailable"));
  EXPECT_TRUE(has(failed, "Rendered FPS"));
}

TEST(RunListing, DocumentGivesEachFigureItsValueOrReason) {
  const RunFigures run = figures_of(testing::sample_facts(), testing::full_report());
  const std::string doc = to_pretty_json(run_listing_document(run, "a.json"));
  EXPECT_TRUE(doc.starts_with("{\n  \"figures\": [\n")) << doc;
  EXPECT_NE(doc.find("\"key\": \"cpu.single_rate\",\n      \"label\": \"CPU single\",\n      \"spread_percent\": 3.7,\n"
                     "      \"unavailable\": null,\n      \"unit\": \"Mwork/s\",\n      \"value\": 51.2\n"),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find("\"unavailable\": \"ray query unavailable\",\n      \"unit\": \"fps\",\n      \"value\": null\n"),
            std::string::npos);
  EXPECT_NE(doc.find("\"source\": \"a.json\"\n}"), std::string::npos);
}

}  // namespace
}  // namespace hv
