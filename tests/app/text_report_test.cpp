#include "app/text_report.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "golden.h"
#include "report_fixture.h"

namespace hv {
namespace {

using namespace hv::testing;

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Used where only the presence of a row matters: the label has to match, the figures after it do
// not.
bool has_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

TEST(TextReport, FullRunGolden) {
  EXPECT_EQ(text_report(sample_facts(), full_report(), "/tmp"), read_golden("report_full.txt"));
}

TEST(TextReport, BareRunGolden) {
  MachineFacts f = sample_facts();
  // Beyond the sections that are absent, this golden file also covers a GPU without a name and the
  // note on degraded facts.
  f.gpu_name = "";
  f.context_note = "degraded: SMBIOS unavailable; board and RAM type not reported";
  EXPECT_EQ(text_report(f, bare_report(), "/tmp"), read_golden("report_bare.txt"));
}

// Without a Vulkan driver each section that needed a device says why once;
// a named device that failed keeps the reasons of each scene.
TEST(TextReport, NoVulkanDriverIsSaidOncePerSection) {
  const std::vector<std::string> lines = report_lines(without_vulkan_facts(), without_vulkan_report(), "/tmp");
  for (const char* line : {"GPU          unavailable (no Vulkan driver was found)",
                           "FPS          unavailable (no Vulkan driver was found)",
                           "LLM          unavailable (no Vulkan driver was found)"}) {
    EXPECT_TRUE(has_line(lines, line)) << line;
  }
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("Vulkan") != std::string::npos; }),
            3);
  EXPECT_FALSE(has_prefix(lines, "Rendered FPS"));

  const std::vector<std::string> named = report_lines(sample_facts(), without_vulkan_report(), "/tmp");
  EXPECT_TRUE(has_line(named, "  Overdraw       N/A (the 2560x1440 Vulkan render target could not be created)"));
  EXPECT_FALSE(has_prefix(named, "FPS          unavailable"));
}

// After the fixed layout, one line per part of the run that other work shared.
TEST(TextReport, SharedProcessorLinesFollowTheReport) {
  RunReport r = bare_report();
  r.shared_processor = {{"preflight", 98}, {"cpu", 35.2}, {"disk", 11}};
  const std::string quiet = text_report(sample_facts(), bare_report(), "/tmp");
  EXPECT_EQ(text_report(sample_facts(), r, "/tmp"),
            quiet +
                "Another program used 98 % of the processor when the run started\n"
                "Another program used 35 % of the processor during the CPU tests: the CPU figures may be low\n"
                "Another program used 11 % of the processor during the disk tests: the disk figures may be low\n");
  // A sitting's line comes first after the report.
  r.shared_processor = {{"cpu", 35.2}};
  EXPECT_EQ(text_report(sample_facts(), r, "/tmp", "Rounds       3 in one sitting"),
            quiet + "Rounds       3 in one sitting\n"
                    "Another program used 35 % of the processor during the CPU tests: the CPU figures may be low\n");
}

// The lines of a stopped run from the LLM block on: finished tasks keep
// their figures, the rest read "stopped", and the last line says which.
TEST(TextReport, StoppedRunKeepsTheFinishedTasks) {
  auto tail = [](const RunReport& r) {
    const std::vector<std::string> lines = report_lines(sample_facts(), r, "/tmp");
    auto from = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("LLM"); });
    return std::vector<std::string>(from, lines.end());
  };
  RunReport between_sizes = stopped_report(TaskId::CpuSustained);
  between_sizes.measured.remove(Section::Fps);
  std::erase_if(between_sizes.fps->scenes, [](const FpsScene& s) { return s.height == 2160; });
  struct Case {
    const char* name;
    RunReport report;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"during the random 4K test",
       stopped_report(TaskId::DiskRandom),
       {"LLM          stopped", "Disk write   1800 MB/s (256 MiB file, cache bypassed)",
        "Disk read    3101 MB/s (256 MiB file, cache bypassed)", "GPU          stopped", "",
        "Stopped      before the end; not measured: Disk random 4K, Disk 8 GiB sustained, gpu, fps, llm, extended"}},
      {"during FP16",
       stopped_report(TaskId::GpuFp16),
       {"LLM          stopped", "Disk write   1800 MB/s (256 MiB file, cache bypassed)",
        "Disk read    3101 MB/s (256 MiB file, cache bypassed)", "GPU VRAM     24 GB",
        "GPU FP32     61000 GFLOP/s sustained (peak 61500, spread 2%)", "GPU FP16     stopped", "",
        "Stopped      before the end; not measured: GPU FP16, GPU matrix multiply, GPU memory copy, fps, llm, "
        "extended"}},
      {"during the second scene",
       [] {
         RunReport r = stopped_report(TaskId::FpsOverdraw);
         r.fps->scenes.resize(1);
         r.fps->unavailable_scenes.clear();
         return r;
       }(),
       {"LLM          stopped", "Disk write   1800 MB/s (256 MiB file, cache bypassed)",
        "Disk read    3101 MB/s (256 MiB file, cache bypassed)", "GPU VRAM     24 GB",
        "GPU FP32     61000 GFLOP/s sustained (peak 61500, spread 2%)",
        "GPU FP16     122000 GFLOP/s sustained (peak 123000, 2.0x FP32)",
        "GPU matmul   30000 GFLOP/s sustained (peak 31000, tiled fp32 GEMM)", "GPU copy     800 GB/s (peak 820, spread 4%)",
        "LLM estimate 32 tok/s on 32B, 4-bit (17.6 GB of weights)",
        "LLM limit    24 GB of VRAM; does not fit: 70B, 4-bit (38.5 GB)", "",
        "Rendered FPS, test set 4 (offscreen Vulkan, no vsync)", "1080p (1920x1080)",
        "  Instancing       612.2 avg /   540.5 1% low", "  Overdraw       stopped", "  Lighting       stopped",
        "  Particles      stopped", "  RT Reflections stopped", "  RT Shadows     stopped", "1440p (2560x1440)",
        "  Instancing     stopped", "  Overdraw       stopped", "  Lighting       stopped", "  Particles      stopped",
        "  RT Reflections stopped", "  RT Shadows     stopped", "4K (3840x2160)", "  Instancing     stopped",
        "  Overdraw       stopped", "  Lighting       stopped", "  Particles      stopped", "  RT Reflections stopped",
        "  RT Shadows     stopped", "",
        "Stopped      before the end; not measured: FPS Overdraw, FPS Lighting, FPS Particles, FPS RT Reflections, "
        "FPS RT Shadows, FPS sustained 60 s, llm, extended"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tail(c.report), c.lines) << c.name;

  // Between two resolutions no task is left unfinished, but the scenes of
  // the later sizes are.
  const std::vector<std::string> lines = report_lines(sample_facts(), between_sizes, "/tmp");
  EXPECT_TRUE(has_line(lines, "  Overdraw        1200.0 avg /  1100.0 1% low"));
  EXPECT_TRUE(has_line(lines, "  RT Shadows     N/A (ray query unavailable)"));
  EXPECT_TRUE(has_line(lines, "  Instancing     stopped"));
  EXPECT_EQ(lines.back(), "Stopped      before the end; not measured: FPS scenes marked stopped, llm, extended");
}

TEST(TextReport, DriftThreshold) {
  struct Case {
    std::vector<double> samples;
    bool line;
  };
  // Drift is the fall from the first pass, as a percentage of it. From 100 to 97.1 is 2.9 % and
  // prints nothing; from 100 to 97.0 is 3.0 % and does, so the limit itself counts. A first pass
  // of 0 could not serve as the divisor.
  const Case cases[] = {
      {{100.0, 99.0, 97.1}, false},  // 2.9 %
      {{100.0, 99.0, 97.0}, true},   // 3.0 %
      {{100.0, 97.0}, false},        // fewer than three passes
      {{0.0, 5.0, -10.0}, false},    // first pass not above 0
  };
  for (const auto& c : cases) {
    RunReport r = bare_report();
    r.cpu.single_samples = c.samples;
    EXPECT_EQ(has_prefix(report_lines(sample_facts(), r, "/tmp"), "Drift        CPU "), c.line);
  }
}

TEST(TextReport, BoardLineForms) {
  struct Case {
    const char* board;
    const char* bios;
    const char* line;  // nullptr: no Board line
  };
  // Each part is optional on its own: the comma appears only between two known parts, and the row
  // goes only when both are empty.
  const Case cases[] = {
      {"ACME X1", "1.2", "Board        ACME X1, BIOS 1.2"},
      {"", "1.2", "Board        BIOS 1.2"},
      {"ACME X1", "", "Board        ACME X1"},
      {"", "", nullptr},
  };
  for (const auto& c : cases) {
    MachineFacts f = sample_facts();
    f.board = c.board;
    f.bios = c.bios;
    auto lines = report_lines(f, bare_report(), "/tmp");
    if (c.line) {
      EXPECT_TRUE(has_line(lines, c.line)) << c.line;
    } else {
      EXPECT_FALSE(has_prefix(lines, "Board"));
    }
  }
}

TEST(TextReport, LlmRowsWithoutShortPrompt) {
  RunReport r = full_report();
  // Relies on the fixture listing the 512-token shape last.
  r.expanded.llm.llmPrefillShapes.pop_back();  // only the 4096-token shape is left
  auto lines = report_lines(sample_facts(), r, "/tmp");
  EXPECT_FALSE(has_prefix(lines, "Prefill 8B, 512-token prompt"));
  EXPECT_TRUE(has_prefix(lines, "Prefill 8B, 4096-token prompt"));
}

TEST(TextReport, LlmSeventyBRowForms) {
  RunReport r = full_report();
  // Repeats the column layout of the row: the label padded to 34, the value right-aligned in 12,
  // two blanks, then the note. The string ends after the blanks so that the reason can be added
  // below.
  const std::string label = fmt::format("{:<34} {:>12}  ", "Decode 70B Q4", "N/A");
  auto lines = report_lines(sample_facts(), r, "/tmp");
  EXPECT_TRUE(has_line(lines, label + "N/A: 42 GB weights + KV-cache allowance do not fit this VRAM"));

  // Matches the formula in the note: 0.7 x 410.0 / 42 is 6.833, shown as 6.8.
  r.expanded.llm.llmDecodeToks70B = 6.833;
  lines = report_lines(sample_facts(), r, "/tmp");
  EXPECT_TRUE(has_line(lines, fmt::format("{:<34} {:>12}  0.7 x 410.0 GB/s read / 42 GB", "Decode 70B Q4", "6.8")));
}

TEST(TextReport, GpuCopyZeroDropsCopyAndEstimateLines) {
  RunReport r = full_report();
  // The LLM rows rest on the copy bandwidth, so they must go with the copy row, while the matmul
  // row stays.
  r.gpu->copy = {};
  auto lines = report_lines(sample_facts(), r, "/tmp");
  EXPECT_TRUE(has_prefix(lines, "GPU matmul"));
  EXPECT_FALSE(has_prefix(lines, "GPU copy"));
  EXPECT_FALSE(has_prefix(lines, "LLM estimate"));
  EXPECT_FALSE(has_prefix(lines, "LLM limit"));
}

TEST(TextReport, FourGigabyteCard) {
  RunReport r = full_report();
  // The sizes fit 0.55 GB per billion parameters at 4-bit, so 8B takes 4.4 GB and 70B takes 38.5
  // GB, and 2 GB per billion at fp16. Only 3B, at about 1.65 GB, goes into 4 GB. The estimate
  // agrees with 0.7 x 200 / 1.65, about 85.
  r.gpu->vram_gb = 4;
  r.gpu->copy.sustained = 200.0;
  auto lines = report_lines(sample_facts(), r, "/tmp");
  EXPECT_TRUE(has_line(lines, "LLM estimate 85 tok/s on 3B, 4-bit (1.6 GB of weights)"));
  EXPECT_TRUE(has_line(lines, "LLM limit    4 GB of VRAM; does not fit: 8B, 4-bit (4.4 GB), 8B, fp16 (16.0 GB), "
                              "32B, 4-bit (17.6 GB), 70B, 4-bit (38.5 GB)"));
}

TEST(TextReport, GpuWithoutFp16OrMatmul) {
  RunReport r = full_report();
  r.gpu->fp16 = {};
  r.gpu->matmul = {};
  auto lines = report_lines(sample_facts(), r, "/tmp");
  // A missing FP16 result keeps its row and gives a reason, whereas a missing matmul result simply
  // drops the row.
  EXPECT_TRUE(has_line(lines, "GPU FP16     N/A (Vulkan shaderFloat16 unavailable on this device)"));
  EXPECT_FALSE(has_prefix(lines, "GPU matmul"));
}

// A device that ended during the section: the figures it left at zero say
// why, and the measured ones stay.
TEST(TextReport, GpuFiguresADeviceFailureLeftUnmeasured) {
  const std::string lost = "the GPU driver reset the device";
  struct Case {
    const char* name;
    bool fp16, matmul, copy;  // measured before the device ended
    bool has_f16;
    std::vector<std::string> lines;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"lost during FP16", false, false, false, true,
       {"GPU FP16     N/A (" + lost + ")", "GPU matmul   N/A (" + lost + ")", "GPU copy     N/A (" + lost + ")"},
       {"LLM estimate"}},
      {"lost during the copy", true, true, false, true, {"GPU copy     N/A (" + lost + ")"}, {"GPU FP16     N/A"}},
      {"no FP16, lost during the matrix multiply", false, false, false, false,
       {"GPU FP16     N/A (Vulkan shaderFloat16 unavailable on this device)", "GPU matmul   N/A (" + lost + ")"},
       {}},
  };
  for (const Case& c : cases) {
    RunReport r = full_report();
    r.gpu->device_failure_reason = lost;
    r.gpu->has_f16 = c.has_f16;
    if (!c.fp16) r.gpu->fp16 = {};
    if (!c.matmul) r.gpu->matmul = {};
    if (!c.copy) r.gpu->copy = {};
    const auto lines = report_lines(sample_facts(), r, "/tmp");
    for (const std::string& line : c.lines) EXPECT_TRUE(has_line(lines, line)) << c.name << ": " << line;
    for (const std::string& prefix : c.absent) EXPECT_FALSE(has_prefix(lines, prefix)) << c.name << ": " << prefix;
    EXPECT_FALSE(has_prefix(lines, "GPU matmul   0 ")) << c.name;
    EXPECT_FALSE(has_prefix(lines, "GPU copy     0 ")) << c.name;
  }
}

TEST(TextReport, DiskNoteWhenNotTheSystemTempFolder) {
  RunReport r = full_report();
  // Differs from "/tmp" in case only, and the comparison must treat the two as the same folder.
  r.disk->dir = "/TMP";
  EXPECT_FALSE(has_prefix(report_lines(sample_facts(), r, "/tmp"), "Disk note"));
  r.disk->dir = "/var/tmp";
  EXPECT_TRUE(has_line(report_lines(sample_facts(), r, "/tmp"),
                       "Disk note    measured in /var/tmp (the system temp folder was not writable; write throughput "
                       "is noisier in a folder that an indexer or antivirus watches)"));
}

}  // namespace
}  // namespace hv
