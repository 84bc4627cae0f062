#include "server/run_page.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <tuple>

#include "app/report_fixture.h"
#include "core/fps_scenes.h"
#include "server/html.h"
#include "upload/payload_document.h"

namespace hv::server {
namespace {

// Shared by all payloads here, so two of them differ only in their report and in what a test
// changes afterwards.
const PayloadIdentity kIdentity{"00112233445566778899aabbccddeeff", "ffeeddccbbaa99887766554433221100", 1700000000};

// The payload is encoded and parsed again before rendering, so a field lost on the way through
// JSON shows up as a missing fragment. Without standings no figure is given a rank.
std::string page_of(const UploadPayload& payload, std::vector<Standing> standings = {}) {
  auto doc = parse_json(encode_upload_payload(payload));
  EXPECT_TRUE(doc) << doc.error();
  return render_run_page({"abc123", "2024-05-01T10:00:00Z", *doc, std::move(standings)});
}

size_t count(const std::string& text, std::string_view part) {
  size_t n = 0;
  // Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
  // in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(RunPage, GroupsTheFiguresAsTheWindowDoes) {
  const std::string page =
      page_of(build_upload_payload(testing::sample_facts(), testing::full_report(), kIdentity),
              {{"cpuSingle", 30, 1, 41}, {"fp16", 0, 1, 1}});
  size_t last = 0;
  for (const char* part : {"<title>Zembrik Benchmark run abc123</title>", "AMD Ryzen 9 7950X 16-Core Processor",
                           "Figures without a ranking have no other machines yet to compare with.",
                           "<dt>Memory</dt><dd>64 GB, DDR5-6000 at 6000 MT/s</dd>", "CPU single",
                           "51.2 Mwork/s <span class=\"rank\">ahead of 75% of 40 other machines</span>",
                           "<h2>MEMORY &amp; STORAGE</h2>", "60.2 GB/s",
                           "<div class=\"caption\">Sustained write</div>", "3101 MB/s", "<h2>GPU (VULKAN)</h2>",
                           "122000 GFLOP/s (2.0x FP32)</span>",
                           "<h2>LOCAL MODEL ESTIMATES</h2>", "<h2>RENDERED FPS (1080p / 1440p / 4K)</h2>",
                           "<h2>SUSTAINED</h2>", "<h2>MEMORY LATENCY &amp; CACHES</h2>", "<svg class=\"chart\"",
                           "<h2>DISK, 4 KiB RANDOM &amp; SUSTAINED</h2>",
                           "<h2>KERNEL STATISTICS</h2>",
                           "<h2>UNAVAILABLE TESTS</h2>", "Finished in 287.2 s."}) {
    const size_t at = page.find(part, last);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << part;
    last = at;
  }
  // The sustained FPS row names its scene only when the run had one.
  EXPECT_NE(page.find("<span class=\"label\">FPS</span>"), std::string::npos);
  // The tier table says its sizes are the test's, and numbers head right.
  EXPECT_NE(page.find("<caption>Bandwidth at the test's block size for each tier (fixed by the test, not this "
                      "machine's cache sizes)</caption>"),
            std::string::npos);
  EXPECT_NE(page.find("<th class=\"num\">Median</th>"), std::string::npos);
}

// Two points of the sustained write are a figure, not a curve: the chart
// comes with the third.
TEST(RunPage, SustainedWriteChartOnlyWithACurve) {
  const struct {
    std::vector<CurvePoint> curve;
    bool chart;
  } cases[] = {
      {{{0, 1600.0}, {1, 1400.5}}, false},
      {{{0, 1600.0}, {1, 1400.5}, {2, 900.0}}, true},
  };
  for (const auto& c : cases) {
    RunReport r = testing::full_report();
    r.disk->sequential_curve = c.curve;
    r.expanded.disk_extended.sequential_curve = c.curve;
    const std::string page = page_of(build_upload_payload(testing::sample_facts(), r, kIdentity));
    EXPECT_EQ(page.find("<h3>Sustained write, second by second</h3>") != std::string::npos, c.chart)
        << c.curve.size();
  }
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
  // The tests that could not run for one reason share a row, named as the
  // page names their figures, the headline's 1080p ones once.
  EXPECT_NE(page.find("<td>RT Reflections 1080p average, RT Reflections 1080p 1% low, RT Shadows 1440p average, "
                      "RT Shadows 1440p 1% low</td><td></td><td>hardware</td><td>ray query unavailable</td>"),
            std::string::npos)
      << page;
}

TEST(RunPage, SectionsThatDidNotRunSaySo) {
  const std::string page = page_of(build_upload_payload(testing::sample_facts(), testing::bare_report(), kIdentity));
  EXPECT_NE(page.find("<p>GPU: no Vulkan compute device found.</p>"), std::string::npos);
  EXPECT_EQ(page.find("<h2>GPU (VULKAN)</h2>"), std::string::npos);
  EXPECT_NE(page.find("<div class=\"caption\">Disk</div><div class=\"value warn\">unavailable</div>"), std::string::npos);
  EXPECT_NE(page.find("No frame rates were measured."), std::string::npos);
  EXPECT_EQ(page.find("<div class=\"caption\">Sustained write</div>"), std::string::npos);
}

// A device that failed at every size, for each size's reason.
RunReport without_vulkan() { return testing::without_vulkan_report(); }

// RT Shadows could not run at any size, for one reason.
// The RAM copy pass never finished: its record stays zero.
RunReport without_ram_copy() {
  RunReport r = testing::full_report();
  // The report holds this figure in two places. Both are cleared so that neither can supply a
  // value for the page.
  r.memory.copy = {};
  r.expanded.memory.copy = 0;
  return r;
}

// Drops whatever the full report says about RT Shadows, measured or failed, and then records the
// same reason at every size. The old failure at 1440p has to go too, or that size would be listed
// twice. Identical reasons across the row are what the page merges into a single wide cell.
RunReport without_ray_queries() {
  RunReport r = testing::full_report();
  std::erase_if(r.fps->scenes, [](const FpsScene& s) { return s.name == "RT Shadows"; });
  std::erase_if(r.fps->unavailable_scenes, [](const UnavailableScene& s) { return s.name == "RT Shadows"; });
  for (const FpsResolutionName& size : kFpsResolutions) {
    r.fps->unavailable_scenes.push_back(
        {"RT Shadows", size.width, size.height, std::string(size.label), "ray query unavailable"});
  }
  return r;
}

// As on a software Vulkan device: prefill measured at a small rate, no
// read buffer the device takes, so neither decode figure.
RunReport without_decode() {
  RunReport r = testing::full_report();
  LlmEstimate& l = r.expanded.llm;
  l.llmPrefillToks = 0.056;
  l.llmDecodeToks8B.reset();
  l.llmDecodeToks70B.reset();
  l.llmDecodeBandwidthGBs.reset();
  l.llmDecodeBufferBytes.reset();
  l.llmDecodeUnavailableReason = "1000000000 B: read buffer exceeds maxStorageBufferRange";
  return r;
}

TEST(RunPage, SaysOnceWhatWasNotMeasured) {
  const std::string not_measured = "<span class=\"na\">not measured</span>";
  struct Case {
    const char* name;
    RunReport report;
    std::vector<std::string> shown;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"sections absent",
       testing::bare_report(),
       {"<p>GPU: no Vulkan compute device found.</p>",
        "<span class=\"label\">FPS</span><span class=\"value\">" + not_measured,
        "<span class=\"label\">AES-256-GCM</span><span class=\"value\">" + not_measured,
        "<h2>GPU TRANSFER</h2>\n<p class=\"na\">Not measured: no Vulkan compute device found.</p>",
        "<span class=\"label\">Random read, QD1</span><span class=\"value\">" + not_measured,
        "<span class=\"label\">Sustained write</span><span class=\"value\">" + not_measured + "</span>"},
       {">0 fps", ">0.0 GB/s", ">0.0 GPix/s", ">0 IOPS", ">0 MB/s", "Host transfer", "unbuffered", "n/a"}},
      {"no Vulkan device: one line per section",
       without_vulkan(),
       {"<p>FPS: the 1920x1080 Vulkan render target could not be created; the 2560x1440 Vulkan render "
        "target could not be created; the 3840x2160 Vulkan render target could not be created.</p>",
        "<span class=\"label\">FPS</span><span class=\"value\">" + not_measured},
       {"<th>Scene</th>", "<td class=\"na\">N/A", ">0 fps", ">0.0 GB/s", ">0.0 GPix/s", "Host transfer"}},
      {"a headline figure never measured",
       without_ram_copy(),
       {"<div class=\"caption\">RAM copy</div><div class=\"value\">" + not_measured},
       {">0.0 GB/s</div>"}},
      {"one reason for a whole row",
       without_ray_queries(),
       {"<tr><td>RT Shadows</td><td colspan=\"3\" class=\"na\">N/A: ray query unavailable</td></tr>",
        "<tr><td>Instancing</td><td>612 fps"},
       {"<tr><td>RT Shadows</td><td class=\"na\">"}},
      {"one reason for both decode figures",
       without_decode(),
       {"<div class=\"caption\">Prefill, 8B model</div><div class=\"value\">0.056 tok/s</div>",
        "<div class=\"caption\">Decode, 8B and 70B models</div><div class=\"value na\">N/A <span "
        "class=\"rank\">1000000000 B: read buffer exceeds maxStorageBufferRange</span>"},
       {"Decode, 70B model<", "Decode, 8B model<", ">0 tok/s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string page = page_of(build_upload_payload(testing::sample_facts(), c.report, kIdentity));
    for (const std::string& part : c.shown) EXPECT_NE(page.find(part), std::string::npos) << part;
    for (const std::string& part : c.absent) EXPECT_EQ(page.find(part), std::string::npos) << part;
  }
  // Each size's reason is said once by the FPS section and once where the
  // tests it stopped are listed, not once per scene.
  const std::string page = page_of(build_upload_payload(testing::sample_facts(), without_vulkan(), kIdentity));
  EXPECT_EQ(count(page, "the 2560x1440 Vulkan render target could not be created"), 2u);
}

// No device answered at all: the cause, once in each section that needed a
// device and once for all the tests it stopped, in place of their failures.
TEST(RunPage, NoVulkanDriverIsSaidOncePerSection) {
  const std::string page =
      page_of(build_upload_payload(testing::without_vulkan_facts(), testing::without_vulkan_report(), kIdentity));
  for (const char* part : {"<p>GPU: no Vulkan driver was found.</p>", "<p>FPS: no Vulkan driver was found.</p>",
                           "<p class=\"na\">Not measured: no Vulkan driver was found.</p>",
                           "</td><td>gpu</td><td>hardware</td><td>no Vulkan driver was found</td></tr>"}) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(count(page, "no Vulkan driver was found"), 4u);
  EXPECT_EQ(count(page, "render target"), 0u);
  EXPECT_EQ(count(page, "no Vulkan compute device"), 0u);
}

TEST(RunPage, KernelMediansCarryTheirUnits) {
  const std::pair<const char*, double> kernels[] = {
      {"cpuAes", 4263599991.106},  {"cpuMulti", 664.611},        {"cpuSingle", 51.234},
      {"cpuMultiSustained", 640.4}, {"memoryRead", 60.24},        {"cpuInteger", 2.5e9},
      {"cpuCompression", 812.4e6}, {"cpuSha", 1.9e9},             {"inferenceInt8", 42e9},
      {"diskRandom4k", 51234.4},   {"diskSequential", 3101.2},    {"gpuFp32", 61000.4},
      {"gpuCopy", 900.2},          {"fpsInstancing1080p", 612.4}, {"gpuMatmul", 0},
      {"laterKernel", 1.5},        {"gpuFp16", 0.41},              {"fpsOverdraw4K", 0.0726},
      {"inferenceFp16", 4e7},      {"fpsInstancing4K", 0.818},   {"fpsParticles1080p", 8.15},
  };
  // Each kernel under the label the report and the window give its figure.
  const std::tuple<const char*, const char*, const char*> shown[] = {
      {"cpuAes", "AES-256-GCM", "4.26 GB/s"},
      {"cpuMulti", "CPU all cores", "665 Mwork/s"},
      {"cpuSingle", "CPU single", "51.2 Mwork/s"},
      {"cpuMultiSustained", "CPU all cores, sustained", "640 Mwork/s"},
      {"memoryRead", "RAM read", "60.2 GB/s"},
      {"cpuInteger", "Integer", "2500 Mops"},
      {"cpuCompression", "Compression", "812 MB/s"},
      {"cpuSha", "SHA-256", "1900 MB/s"},
      {"inferenceInt8", "INT8 proxy", "42.0 GOPS"},
      {"diskRandom4k", "random 4K", "51234 IOPS"},
      {"diskSequential", "Sustained write", "3101 MB/s"},
      {"gpuFp32", "GPU FP32", "61000 GFLOP/s"},
      {"gpuCopy", "GPU copy", "900 GB/s"},
      {"fpsInstancing1080p", "Instancing 1080p", "612 fps"},
      {"gpuMatmul", "GPU matmul", "<span class=\"na\">not measured</span>"},
      {"laterKernel", "laterKernel", "1.5"},  // no unit to guess, and its own name
      // Measured but below the usual decimals, as on a software Vulkan
      // device: two significant digits, never a zero.
      {"gpuFp16", "GPU FP16", "0.41 GFLOP/s"},
      {"fpsOverdraw4K", "Overdraw 4K", "0.073 fps"},
      {"inferenceFp16", "FP16 proxy", "0.040 GOPS"},
      {"fpsInstancing4K", "Instancing 4K", "0.82 fps"},  // not "1 fps"
      {"fpsParticles1080p", "Particles 1080p", "8 fps"},
  };
  UploadPayload p = build_upload_payload(testing::sample_facts(), testing::full_report(), kIdentity);
  p.kernelStats.clear();
  for (const auto& [name, median] : kernels) p.kernelStats[name] = {median, 2, 5.1, false};
  const std::string page = page_of(p);
  for (const auto& [name, label, text] : shown) {
    EXPECT_NE(page.find(fmt::format("<tr><td>{}</td><td class=\"num\">{}</td>", label, text)), std::string::npos)
        << name << ": " << text;
  }
}

TEST(RunPage, MemoryModulesOnlyWhenTheySayMore) {
  // Each case gives the size in GB, the modules' text, the speed and the expected line. "24 GB"
  // only repeats the total and is dropped, while "16 GB" beside a total of 32 differs and stays. A
  // speed of 0 leaves out the "at ... MT/s" part.
  const std::tuple<uint64_t, const char*, uint32_t, const char*> cases[] = {
      {24, "24 GB", 0, "<dt>Memory</dt><dd>24 GB</dd>"},
      {64, "DDR5-6000", 6000, "<dt>Memory</dt><dd>64 GB, DDR5-6000 at 6000 MT/s</dd>"},
      {16, "", 0, "<dt>Memory</dt><dd>16 GB</dd>"},
      {32, "16 GB", 0, "<dt>Memory</dt><dd>32 GB, 16 GB</dd>"},  // says something else: kept
  };
  for (const auto& [gb, modules, speed, text] : cases) {
    UploadPayload p = build_upload_payload(testing::sample_facts(), testing::full_report(), kIdentity);
    p.ramGB = gb;
    p.ramModules = modules;
    p.ramSpeed = speed;
    EXPECT_NE(page_of(p).find(text), std::string::npos) << text;
  }
}

TEST(RunPage, NoOtherRunsIsSaidOnceUnderTheHeader) {
  const UploadPayload p = build_upload_payload(testing::sample_facts(), testing::full_report(), kIdentity);
  const std::string fresh = page_of(p, {{"cpuSingle", 0, 1, 1}, {"fp32", 0, 1, 1}});
  EXPECT_EQ(count(fresh, "no other machines"), 0u);
  EXPECT_EQ(count(fresh, "The only machine of test set 4 so far: the figures are not ranked."), 1u);
  EXPECT_LT(fresh.find("The only machine of test set 4"), fresh.find("<dl"));
  const std::string ranked = page_of(p, {{"cpuSingle", 3, 1, 5}});
  EXPECT_EQ(count(ranked, "other machines yet"), 0u);
  EXPECT_NE(ranked.find("<span class=\"rank\">ahead of 3 of 4 other machines</span>"), std::string::npos);
}

TEST(RunPage, CacheSweepOnALogarithmicLatencyAxisWithItsTiers) {
  UploadPayload p = build_upload_payload(testing::sample_facts(), testing::full_report(), kIdentity);
  // A ladder from 16 KiB to 256 MiB labelled by tier, and a sweep from 8 KiB
  // to 256 MiB climbing from one nanosecond to ninety.
  p.memoryLatencyLadder.clear();
  // shift is the base-2 logarithm of the block size: 14 is 16 KiB and 28 is 256 MiB. The last
  // blocks of the first three tiers are 15, 20 and 25, which are 32 KiB, 1 MiB and 32 MiB.
  for (int shift = 14; shift <= 28; ++shift) {
    const char* tier = shift <= 15 ? "l1" : shift <= 20 ? "l2" : shift <= 25 ? "l3" : "dram";
    p.memoryLatencyLadder.push_back({uint64_t{1} << shift, 1.0 * shift, tier});
  }
  p.cacheLatencySweep.points.clear();
  for (int shift = 13; shift <= 28; ++shift) {
    // The steps fall at the same sizes as the tiers. On the logarithmic axis 0.9 ns lies at y =
    // 200 and 90 ns at y = 16, so 3.5 ns lands at 200 - 184 * log(3.5 / 0.9) / log(100) = 145.7. A
    // linear axis would put it near 194.6, almost on the bottom line.
    const double ns = shift <= 15 ? 0.9 : shift <= 20 ? 3.5 : shift <= 25 ? 14 : 90;
    p.cacheLatencySweep.points.push_back({uint64_t{1} << shift, ns});
  }
  const std::string page = page_of(p);
  const size_t sweep = page.find("aria-label=\"Cache latency sweep\"");
  ASSERT_NE(sweep, std::string::npos);
  // Cuts out this one chart, so a label in another chart on the page cannot satisfy or spoil the
  // checks below.
  const std::string chart = page.substr(sweep, page.find("</svg>", sweep) - sweep);
  EXPECT_NE(chart.find("ns (log scale)"), std::string::npos);
  // Each tier's last block: 32 KiB, 1 MiB and 32 MiB on an axis from 8 KiB to 256 MiB.
  for (const char* boundary : {"<path class=\"marker\" d=\"M138.7 16.0V200.0\"/><text class=\"marker\" x=\"135.7\" "
                               "y=\"26.0\" text-anchor=\"end\">L1</text>",
                               "<path class=\"marker\" d=\"M325.3 16.0V200.0\"/><text class=\"marker\" x=\"322.3\" "
                               "y=\"26.0\" text-anchor=\"end\">L2</text>",
                               "<path class=\"marker\" d=\"M512.0 16.0V200.0\"/><text class=\"marker\" x=\"509.0\" "
                               "y=\"26.0\" text-anchor=\"end\">L3</text>"}) {
    EXPECT_NE(chart.find(boundary), std::string::npos) << boundary << "\n" << chart;
  }
  EXPECT_EQ(chart.find(">DRAM</text>"), std::string::npos);  // the last tier has no upper end
  // The three cache tiers lie apart: 0.9, 3.5 and 14 ns are not squeezed against 90.
  EXPECT_NE(chart.find("<polyline class=\"line\" points=\"64.0,200.0 101.3,200.0 138.7,200.0 176.0,145.7 "),
            std::string::npos);
}

TEST(RunPage, TextFromTheUploadIsShownAsText) {
  UploadPayload p = build_upload_payload(testing::sample_facts(), testing::full_report(), kIdentity);
  // Holds a tag, both kinds of quotes, a closing style tag and an entity. The entity must be
  // escaped once more, so that a reader sees it just as it was uploaded.
  const std::string markup = R"(<script>alert("x")</script><img src=x onerror='y'>&amp;</style>)";
  p.chip = p.cpuBrand = p.gpu = p.os = p.osVersion = p.boardModel = p.ssdModel = p.ramModules = p.gpuMemory = markup;
  // Indexing the first element relies on the full report having at least one measured scene and
  // one unavailable test.
  p.fpsScenes[0].name = markup;
  p.unavailableTests[0].detail = markup;
  p.unavailableTests[0].test = markup;
  // Here the markup is the key of the map, so names that come from the upload are covered along
  // with values.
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
  // The markup was put in seventeen places. Asking for at least twelve escaped copies keeps the
  // test from passing on a page that merely leaves the text out.
  EXPECT_GE(count(page, shown), 12u);
}

// Links by run id to the runs of the same machine (the older run on the old
// side) and to the median of the test set; none when there is nothing to
// compare with.
TEST(RunPage, CompareWithTheMachinesOtherRunsAndTheMedian) {
  const UploadPayload p = build_upload_payload(testing::sample_facts(), testing::full_report(), kIdentity);
  auto doc = parse_json(encode_upload_payload(p));
  ASSERT_TRUE(doc) << doc.error();
  const struct {
    std::vector<OtherRun> others;
    bool median;
    std::vector<std::string> shown;  // in this order
  } cases[] = {
      {{}, false, {}},
      {{}, true, {"<a href=\"/compare/median/abc123\">the median of the other machines of test set 4</a>"}},
      {{{"new9", "2024-06-01T00:00:00Z", false}, {"old1", "2024-04-01T00:00:00Z", true}},
       false,
       {"<a href=\"/compare/abc123/new9\">a later run of this machine</a>, received 2024-06-01T00:00:00Z",
        "<a href=\"/compare/old1/abc123\">an earlier run of this machine</a>, received 2024-04-01T00:00:00Z"}},
      {{{"a\"><script>", "<b>", true}},
       true,
       {"<a href=\"/compare/a&quot;&gt;&lt;script&gt;/abc123\">an earlier run of this machine</a>, received "
        "&lt;b&gt;",
        "/compare/median/abc123"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown.empty() ? "alone" : c.shown[0]);
    const std::string page =
        render_run_page({"abc123", "2024-05-01T10:00:00Z", *doc, {}, c.others, c.median});
    EXPECT_EQ(count(page, "Compare with"), c.shown.empty() ? 0u : 1u);
    EXPECT_EQ(count(page, "/compare/"), c.others.size() + (c.median ? 1 : 0));
    size_t last = 0;
    for (const std::string& part : c.shown) {
      const size_t at = page.find(part, last);
      ASSERT_NE(at, std::string::npos) << "missing or out of order: " << part;
      last = at;
    }
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    // The machine id ties the runs together and stays off the public page.
    EXPECT_EQ(page.find(kIdentity.machineId), std::string::npos);
  }
}

// Counted while the others are few, as a share once they are many; the run
// itself is one of the equal ones. The rankings count machines, so the
// words do.
TEST(RunPage, Standings) {
  const std::pair<Standing, const char*> cases[] = {
      {{"x", 0, 1, 1}, "the only machine of test set 4 so far"},
      {{"x", 0, 1, 2}, "behind the one other machine"},
      {{"x", 1, 1, 2}, "ahead of the one other machine"},
      {{"x", 0, 2, 2}, "level with the one other machine"},
      {{"x", 3, 1, 5}, "ahead of 3 of 4 other machines"},
      {{"x", 4, 1, 5}, "ahead of all 4 other machines"},
      {{"x", 0, 1, 5}, "behind all 4 other machines"},
      {{"x", 0, 5, 5}, "level with all 4 other machines"},
      {{"x", 1, 3, 5}, "ahead of 1 and level with 2 of 4 other machines"},
      {{"x", 15, 1, 21}, "ahead of 15 of 20 other machines"},
      {{"x", 30, 1, 41}, "ahead of 75% of 40 other machines"},
      {{"x", 99, 1, 100}, "ahead of 100% of 99 other machines"},
  };
  for (const auto& [s, text] : cases) EXPECT_EQ(standing_text(s, "4"), text);
}

TEST(RunPage, Charts) {
  EXPECT_EQ(svg_line_chart({.points = {{1, 2}}}), "<p class=\"note\">Too few points to draw.</p>");
  // Points with NaN or infinity are dropped before counting, which leaves a single point here.
  EXPECT_EQ(svg_line_chart({.points = {{1, 2}, {2, NAN}, {INFINITY, 3}}}), "<p class=\"note\">Too few points to draw.</p>");
  // Unsorted sizes on a log scale: the line runs left to right, labelled in binary units.
  const std::string chart = svg_line_chart(
      {.title = "a<b", .x_label = "size", .y_label = "ns", .log2_x = true,
       .points = {{1048576, 4.5}, {4096, 0.75}, {0, 9}, {65536, 1.5}}});
  // The title ends up inside an attribute, so it must be escaped there as well.
  EXPECT_NE(chart.find("aria-label=\"a&lt;b\""), std::string::npos);
  // The sizes are 2^12, 2^16 and 2^20, so the middle one lies halfway between 64 and 624, at 344.
  // The latency axis is linear from 0 to 4.5, which puts 0.75 at 200 - 184 / 6 = 169.3. The point
  // of size 0 has no logarithm and is left out; its 9 ns would otherwise have doubled the axis.
  EXPECT_NE(chart.find("<polyline class=\"line\" points=\"64.0,169.3 344.0,138.7 624.0,16.0\"/>"), std::string::npos)
      << chart;
  EXPECT_NE(chart.find(">4 KiB</text>"), std::string::npos);
  EXPECT_NE(chart.find(">1 MiB</text>"), std::string::npos);
  // On a logarithmic latency axis 1, 10 and 100 ns sit evenly apart; a point
  // that cannot be placed is left out, and so is a marker beyond the points.
  const std::string log = svg_line_chart({.log2_x = true, .log10_y = true,
                                          .points = {{8192, 1}, {65536, 10}, {16384, -1}, {1048576, 100}},
                                          .markers = {{65536, "L1"}, {1 << 30, "L3"}}});
  // 64 KiB is 3 of the 7 doublings between 8 KiB and 1 MiB, so x = 64 + 560 * 3 / 7 = 304. 10 ns
  // is halfway between 1 and 100 on this axis, at y = 108.
  EXPECT_NE(log.find("<polyline class=\"line\" points=\"64.0,200.0 304.0,108.0 624.0,16.0\"/>"), std::string::npos)
      << log;
  // The marker stands at the same x as the 64 KiB point, since both go through one scale.
  EXPECT_NE(log.find("<path class=\"marker\" d=\"M304.0 16.0V200.0\"/>"), std::string::npos);
  EXPECT_EQ(log.find(">L3<"), std::string::npos);
  for (const char* label : {">100</text>", ">10</text>", ">1</text>"}) EXPECT_NE(log.find(label), std::string::npos);
  // 268435456 is 256 * 2^20 and prints without a decimal, while 1536 is one and a half times 1024
  // and keeps its fraction.
  EXPECT_EQ(binary_size(268435456), "256 MiB");
  EXPECT_EQ(binary_size(1536), "1.5 KiB");
}

}  // namespace
}  // namespace hv::server
