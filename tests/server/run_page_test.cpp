#include "server/run_page.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/report_fixture.h"
#include "server/html.h"
#include "upload/payload_document.h"

namespace hv::server {
namespace {

const PayloadIdentity kIdentity{"00112233445566778899aabbccddeeff", "ffeeddccbbaa99887766554433221100", 1700000000};

std::string page_of(const UploadPayload& payload, std::vector<Standing> standings = {}) {
  auto doc = parse_json(encode_upload_payload(payload));
  EXPECT_TRUE(doc) << doc.error();
  return render_run_page({"abc123", "2024-05-01T10:00:00Z", *doc, std::move(standings)});
}

size_t count(const std::string& text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(RunPage, GroupsTheFiguresAsTheWindowDoes) {
  const std::string page =
      page_of(build_upload_payload(testing::sample_facts(), testing::full_report(), kIdentity),
              {{"cpuSingle", 30, 1, 41}, {"fp16", 0, 1, 1}});
  size_t last = 0;
  for (const char* part : {"<title>Zembrik Benchmark run abc123</title>", "AMD Ryzen 9 7950X 16-Core Processor",
                           "<dt>Memory</dt><dd>64 GB, DDR5-6000 at 6000 MT/s</dd>", "CPU single",
                           "51.2 Mwork/s <span class=\"rank\">ahead of 75% of 40 other runs</span>",
                           "<h2>MEMORY &amp; STORAGE</h2>", "60.2 GB/s", "3101 MB/s", "<h2>GPU (VULKAN)</h2>",
                           "122000 GFLOP/s (2.0x FP32) <span class=\"rank\">no other runs yet</span>",
                           "<h2>LOCAL MODEL ESTIMATES</h2>", "<h2>RENDERED FPS (1080p / 1440p / 4K)</h2>",
                           "<h2>SUSTAINED</h2>", "<h2>MEMORY LATENCY &amp; CACHES</h2>", "<svg class=\"chart\"",
                           "<h2>DISK, 4 KiB RANDOM &amp; SUSTAINED</h2>", "<h3>Sustained write, second by second</h3>",
                           "<h2>KERNEL STATISTICS</h2>",
                           "<h2>UNAVAILABLE TESTS</h2>", "Finished in 287.2 s."}) {
    const size_t at = page.find(part, last);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << part;
    last = at;
  }
  // The sustained FPS row names its scene only when the run had one.
  EXPECT_NE(page.find("<span class=\"label\">FPS</span>"), std::string::npos);
}

TEST(RunPage, FpsTableShowsMeasuredScenesAndWhyOthersAreMissing) {
  const std::string page = page_of(build_upload_payload(testing::sample_facts(), testing::full_report(), kIdentity));
  // Instancing ran at 1080p and 4K, not at 1440p; RT Shadows could not run at 1440p.
  EXPECT_NE(page.find("<tr><td>Instancing</td><td>612 fps · 540 1% low<br><span class=\"muted\">p99 2.10 ms</span>"
                      "</td><td class=\"na\">not run</td><td>300 fps"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><td>RT Shadows</td><td class=\"na\">not run</td><td class=\"na\">N/A<br><span "
                      "class=\"rank\">ray query unavailable</span></td>"),
            std::string::npos);
  // A scene that did nothing at any resolution has no row.
  EXPECT_EQ(page.find("<tr><td>Particles</td>"), std::string::npos);
  EXPECT_NE(page.find("<td>fpsRtReflections1080pAvg</td><td></td><td>hardware</td><td>ray query unavailable</td>"),
            std::string::npos);
}

TEST(RunPage, SectionsThatDidNotRunSaySo) {
  const std::string page = page_of(build_upload_payload(testing::sample_facts(), testing::bare_report(), kIdentity));
  EXPECT_NE(page.find("<p>GPU: no Vulkan compute device found.</p>"), std::string::npos);
  EXPECT_EQ(page.find("<h2>GPU (VULKAN)</h2>"), std::string::npos);
  EXPECT_NE(page.find("<div class=\"caption\">Disk</div><div class=\"value warn\">unavailable</div>"), std::string::npos);
  EXPECT_NE(page.find("No frame rates were measured."), std::string::npos);
  EXPECT_EQ(page.find("Disk write"), std::string::npos);
}

TEST(RunPage, TextFromTheUploadIsShownAsText) {
  UploadPayload p = build_upload_payload(testing::sample_facts(), testing::full_report(), kIdentity);
  const std::string markup = R"(<script>alert("x")</script><img src=x onerror='y'>&amp;</style>)";
  p.chip = p.cpuBrand = p.gpu = p.os = p.osVersion = p.boardModel = p.ssdModel = p.ramModules = p.gpuMemory = markup;
  p.fpsScenes[0].name = markup;
  p.unavailableTests[0].detail = markup;
  p.unavailableTests[0].test = markup;
  p.kernelStats[markup] = {1, 2, 3, true};
  p.llm.llmModel = markup;
  p.cacheLatencySweep.method = markup;
  p.gpuTransfer.label = markup;
  p.sustained.fpsScene = markup;
  const std::string page = page_of(p);
  for (std::string_view raw : {"<script", "<img", "onerror='", "alert(\"x\")"}) {
    EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  }
  EXPECT_EQ(count(page, "</style>"), 1u);  // the page's own
  const std::string shown = "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&lt;img src=x onerror=&#39;y&#39;&gt;"
                            "&amp;amp;&lt;/style&gt;";
  EXPECT_GE(count(page, shown), 12u);
}

TEST(RunPage, Standings) {
  const std::pair<Standing, const char*> cases[] = {
      {{"x", 0, 1, 1}, "no other runs yet"},
      {{"x", 0, 1, 2}, "ahead of 0% of 1 other run"},
      {{"x", 1, 1, 2}, "ahead of 100% of 1 other run"},
      {{"x", 0, 5, 5}, "ahead of 50% of 4 other runs"},
      {{"x", 30, 1, 41}, "ahead of 75% of 40 other runs"},
      {{"x", 99, 1, 100}, "ahead of 100% of 99 other runs"},
  };
  for (const auto& [s, text] : cases) EXPECT_EQ(standing_text(s), text);
}

TEST(RunPage, Charts) {
  EXPECT_EQ(svg_line_chart({.points = {{1, 2}}}), "<p class=\"note\">Too few points to draw.</p>");
  EXPECT_EQ(svg_line_chart({.points = {{1, 2}, {2, NAN}, {INFINITY, 3}}}), "<p class=\"note\">Too few points to draw.</p>");
  // Unsorted sizes on a log scale: the line runs left to right, labelled in binary units.
  const std::string chart = svg_line_chart(
      {.title = "a<b", .x_label = "size", .y_label = "ns", .log2_x = true,
       .points = {{1048576, 4.5}, {4096, 0.75}, {0, 9}, {65536, 1.5}}});
  EXPECT_NE(chart.find("aria-label=\"a&lt;b\""), std::string::npos);
  EXPECT_NE(chart.find("<polyline class=\"line\" points=\"64.0,169.3 344.0,138.7 624.0,16.0\"/>"), std::string::npos)
      << chart;
  EXPECT_NE(chart.find(">4 KiB</text>"), std::string::npos);
  EXPECT_NE(chart.find(">1 MiB</text>"), std::string::npos);
  EXPECT_EQ(binary_size(268435456), "256 MiB");
  EXPECT_EQ(binary_size(1536), "1.5 KiB");
}

}  // namespace
}  // namespace hv::server
