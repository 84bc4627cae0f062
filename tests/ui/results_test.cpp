#include "ui/results.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "app/report_fixture.h"

namespace hv {
namespace {

using namespace result_item;

// One readable line per item; a tile's colour is named when it is not the text colour.
std::string describe(const ResultItem& item) {
  if (auto* i = std::get_if<Space>(&item)) return fmt::format("space {}", i->points);
  if (auto* i = std::get_if<Heading>(&item)) return "heading " + i->text;
  if (auto* i = std::get_if<Row>(&item)) return "row " + i->label + " | " + i->value;
  if (auto* i = std::get_if<Line>(&item)) return "line " + i->text;
  if (auto* i = std::get_if<Note>(&item)) return "note " + i->text;
  // Whatever is left must be Tiles: std::get throws for any other alternative, so a new item type
  // needs its own branch above.
  std::string out = "tiles";
  for (const Tile& t : std::get<Tiles>(item).tiles) {
    out += " [" + t.caption + ": " + t.value;
    if (t.value_role == Role::Warning) out += " (warning)";
    if (t.value_role == Role::Muted) out += " (muted)";
    // A role without a name here shows up as (?), so an unexpected colour breaks the comparison
    // instead of passing unnoticed.
    if (t.value_role != Role::Text && t.value_role != Role::Warning && t.value_role != Role::Muted) out += " (?)";
    out += "]";
  }
  return out;
}

std::vector<std::string> describe(const RunReport& report, std::string_view temp = "/tmp", bool no_vulkan = false) {
  std::vector<std::string> out;
  for (const ResultItem& item : results_block(report, temp, nullptr, no_vulkan)) out.push_back(describe(item));
  return out;
}

bool has_line_starting(const std::vector<std::string>& lines, std::string_view prefix) {
  for (const std::string& l : lines) {
    if (l.starts_with(prefix)) return true;
  }
  return false;
}

const std::string kFpsNote =
    "note Test set 4: six offscreen Vulkan scenes draw real frames with no vsync at three resolutions. The harder 2.0 "
    "workloads use 256,000 instanced cubes, 320 blended full-screen layers, 12,288 cubes under 32 lights, 600,000 "
    "particles, and optional hardware-ray-traced reflections and shadows over 96,002 triangles. Draws are split into "
    "many calls so CPU-side command recording is part of the game-like frame time. A scene that cannot run at a "
    "resolution is shown as N/A without stopping the run.";

// The derived figures can be checked by hand. Scaling is 20.00 / 32 threads = 62.5%, printed as
// 62%, and FP16 is 122000 / 61000 = 2.0x. Decode rates take 70% of the 800 GB/s copy rate, 560
// GB/s, and divide it by the weight size: 560 / 16.0 GB = 35 tok/s for the 8B fp16 model. The 70B
// model needs 38.5 GB, more than the card's 24, so its size replaces the rate.
TEST(ResultsBlock, FullRun) {
  EXPECT_EQ(describe(testing::full_report()),
            (std::vector<std::string>{
                "space 18",
                "row CPU single | 51.2 Mwork/s",
                "row CPU all cores | 1024 Mwork/s on 32 threads (20.00x, 62% scaling)",
                "row CPU drift | 4% slower at the end than the start (heat or load)",
                "space 16",
                "heading MEMORY & STORAGE",
                "tiles [RAM read: 60.2 GB/s] [RAM write: 40.0 GB/s] [RAM copy: 55.5 GB/s] [Disk write: 1800 MB/s] "
                "[Disk read: 3101 MB/s]",
                "space 16",
                "heading GPU (VULKAN)",
                "row VRAM | 24 GB",
                "row FP32 | 61000 GFLOP/s",
                "row FP16 | 122000 GFLOP/s (2.0x FP32)",
                "row Matmul | 30000 GFLOP/s",
                "row Copy | 800 GB/s",
                "space 16",
                "heading LOCAL MODEL ESTIMATES",
                "tiles [1B, 4-bit: 1018 tok/s] [3B, 4-bit: 339 tok/s] [8B, 4-bit: 127 tok/s] [8B, fp16: 35 tok/s] "
                "[32B, 4-bit: 32 tok/s] [70B, 4-bit: needs 38.5 GB (warning)]",
                "space 6",
                "note Decode rate at 70% of memory bandwidth. Models needing more than 24 GB are shown as their weight "
                "size: they do not fit in this card.",
                "space 16",
                "heading RENDERED FPS (1080p / 1440p / 4K)",
                "line 1080p  1920x1080",
                "tiles [Instancing: 612 fps \u00b7 540 1% low] [Overdraw: 1200 fps \u00b7 1100 1% low] "
                "[RT Reflections: N/A (muted)]",
                "space 4",
                "line 1440p  2560x1440",
                "tiles [RT Shadows: N/A (muted)]",
                "space 4",
                "line 4K  3840x2160",
                "tiles [Instancing: 300 fps \u00b7 280 1% low]",
                "space 4",
                "space 6",
                kFpsNote,
                "space 16",
                "note Finished in 287.2 s",
            }));
}

// Absent parts are treated differently: the disk keeps a warning tile, the GPU section shrinks to
// one line without a heading, and the FPS section disappears together with its note.
TEST(ResultsBlock, RunWithoutDiskGpuAndFps) {
  EXPECT_EQ(describe(testing::bare_report()),
            (std::vector<std::string>{
                "space 18",
                "row CPU single | 51.2 Mwork/s",
                "row CPU all cores | 1024 Mwork/s on 32 threads (20.00x, 62% scaling)",
                "row CPU drift | 4% slower at the end than the start (heat or load)",
                "space 16",
                "heading MEMORY & STORAGE",
                "tiles [RAM read: 60.2 GB/s] [RAM write: 40.0 GB/s] [RAM copy: 55.5 GB/s] [Disk: unavailable (warning)]",
                "space 16",
                "line GPU: no Vulkan compute device found.",
                "space 16",
                "note Finished in 287.2 s",
            }));
}

TEST(ResultsBlock, SharedProcessorNoticesComeFirst) {
  RunReport r = testing::bare_report();
  r.shared_processor = {{"preflight", 98}, {"cpu", 35}};
  const std::vector<std::string> lines = describe(r);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
            (std::vector<std::string>{
                "space 18",
                "note Another program used 98 % of the processor when the run started",
                "space 6",
                "note Another program used 35 % of the processor during the CPU tests: the CPU figures may be low",
                "space 6",
                "row CPU single | 51.2 Mwork/s",
            }));
}

// A stopped run shows its finished tasks; what the stop kept from being
// measured reads "stopped", a section left out "not run".
TEST(ResultsBlock, StoppedRunKeepsTheFinishedTasks) {
  RunReport fp16 = testing::stopped_report(TaskId::GpuFp16);
  const std::vector<std::string> gpu = describe(fp16);
  EXPECT_TRUE(has_line_starting(gpu, "row FP32 | 61000 GFLOP/s"));
  EXPECT_TRUE(has_line_starting(gpu, "row FP16 | stopped"));
  EXPECT_FALSE(has_line_starting(gpu, "row Matmul"));
  EXPECT_TRUE(has_line_starting(gpu, "tiles [RAM read: 60.2 GB/s] [RAM write: 40.0 GB/s] [RAM copy: 55.5 GB/s] "
                                     "[Disk write: 1800 MB/s] [Disk read: 3101 MB/s]"));

  RunReport ram = testing::stopped_report(TaskId::Ram);
  ram.sections.remove(Section::Cpu);
  ram.measured.remove(Section::Cpu);
  const std::vector<std::string> early = describe(ram);
  EXPECT_TRUE(has_line_starting(early, "row CPU | not run"));
  EXPECT_TRUE(has_line_starting(early, "tiles [RAM: stopped (muted)] [Disk: stopped (muted)]"));
  EXPECT_TRUE(has_line_starting(early, "line GPU: stopped."));

  RunReport scene = testing::stopped_report(TaskId::FpsOverdraw);
  scene.fps->scenes.resize(1);
  scene.fps->unavailable_scenes.clear();
  const std::vector<std::string> fps = describe(scene);
  EXPECT_TRUE(has_line_starting(fps, "tiles [Instancing: 612 fps \u00b7 540 1% low] [Overdraw: stopped (muted)] "
                                     "[Lighting: stopped (muted)]"));
}

TEST(ResultsBlock, CpuDriftAndScaling) {
  struct Case {
    std::vector<double> samples;
    uint64_t workers;
    double speedup;
    const char* drift;  // nullptr: no drift row
    const char* all_cores;
  };
  // The drift row compares the last sample with the first: 100 to 96 is 4% and shown, 100 to 98 is
  // 2% and left out. Two samples are too few even for a 10% drop, and a first sample of zero gives
  // no base to divide by. Scaling is speedup over workers, so 6.0 / 8 is 75%.
  const std::vector<Case> cases = {
      {{100, 99, 96}, 8, 6.0, "4% slower at the end than the start (heat or load)",
       "1024 Mwork/s on 8 threads (6.00x, 75% scaling)"},
      {{100, 99, 98}, 8, 6.0, nullptr, "1024 Mwork/s on 8 threads (6.00x, 75% scaling)"},
      {{100, 90}, 8, 6.0, nullptr, "1024 Mwork/s on 8 threads (6.00x, 75% scaling)"},
      {{0, 50, 10}, 8, 6.0, nullptr, "1024 Mwork/s on 8 threads (6.00x, 75% scaling)"},
      // No workers count as one.
      {{100, 99, 98}, 0, 0.5, nullptr, "1024 Mwork/s on 0 threads (0.50x, 50% scaling)"},
  };
  for (const Case& c : cases) {
    RunReport r = testing::bare_report();
    r.cpu.single_samples = c.samples;
    r.cpu.workers = c.workers;
    r.cpu.speedup = c.speedup;
    const std::vector<std::string> lines = describe(r);
    // Positions are fixed: 0 is the opening space, 1 the single-core row, 2 the all-cores row.
    // Without a drift row, index 3 is already the space before the memory section.
    EXPECT_EQ(lines[2], std::string("row CPU all cores | ") + c.all_cores);
    EXPECT_EQ(lines[3], c.drift ? std::string("row CPU drift | ") + c.drift : std::string("space 16"))
        << c.samples.size();
  }
}

TEST(ResultsBlock, DiskNoteOnlyOutsideTheTemporaryFolder) {
  const std::string note =
      "note Disk measured in /tmp because the system temp folder was not writable. Write throughput is noisier in a "
      "folder an indexer or antivirus watches.";
  struct Case {
    const char* temp;
    bool shown;
  };
  // The folders are compared as text, ignoring case but not a trailing slash: /TMP counts as the
  // measured folder /tmp, while /tmp/ counts as another one and brings up the note.
  for (const Case& c : {Case{"/tmp", false}, Case{"/TMP", false}, Case{"/var/tmp", true}, Case{"/tmp/", true}}) {
    const std::vector<std::string> lines = describe(testing::full_report(), c.temp);
    EXPECT_EQ(std::find(lines.begin(), lines.end(), note) != lines.end(), c.shown) << c.temp;
  }
}

TEST(ResultsBlock, GpuRowsFollowWhatTheDeviceMeasured) {
  struct Case {
    const char* name;
    double fp32, fp16, matmul, copy;
    std::vector<std::string> expected;  // from the FP16 row to the end of the GPU section
    std::optional<std::string> device_failure = std::nullopt;
    bool has_f16 = true;
  };
  const std::string lost = "the GPU driver reset the device";
  const std::vector<Case> cases = {
      {"no FP16", 1000, 0, 500, 0, {"row FP16 | not supported by this device", "row Matmul | 500 GFLOP/s"}},
      {"FP32 at zero", 0, 2, 0, 0, {"row FP16 | 2 GFLOP/s (2000000000.0x FP32)"}},
      {"no matmul, no copy", 1000, 1500, 0, 0, {"row FP16 | 1500 GFLOP/s (1.5x FP32)"}},
      // A device that ended: its zeros say why instead of reading as figures.
      {"lost during FP16",
       1000,
       0,
       0,
       0,
       {"row FP16 | N/A: " + lost, "row Matmul | N/A: " + lost, "row Copy | N/A: " + lost},
       lost},
      {"lost during the copy", 1000, 1500, 500, 0,
       {"row FP16 | 1500 GFLOP/s (1.5x FP32)", "row Matmul | 500 GFLOP/s", "row Copy | N/A: " + lost}, lost},
      {"lost on a device without FP16", 1000, 0, 0, 0,
       {"row FP16 | not supported by this device", "row Matmul | N/A: " + lost, "row Copy | N/A: " + lost}, lost,
       false},
  };
  for (const Case& c : cases) {
    RunReport r = testing::full_report();
    r.fps.reset();
    r.gpu->fp32.sustained = c.fp32;
    r.gpu->fp16.sustained = c.fp16;
    r.gpu->matmul.sustained = c.matmul;
    r.gpu->copy.sustained = c.copy;
    r.gpu->device_failure_reason = c.device_failure;
    r.gpu->has_f16 = c.has_f16;
    std::vector<std::string> lines = describe(r);
    auto fp16 = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("row FP16"); });
    ASSERT_NE(fp16, lines.end()) << c.name;
    std::vector<std::string> section(fp16, lines.end() - 2);  // up to "space 16", "note Finished in"
    EXPECT_EQ(section, c.expected) << c.name;
    EXPECT_FALSE(has_line_starting(lines, "heading LOCAL MODEL ESTIMATES")) << c.name;
  }
}

TEST(ResultsBlock, ModelTilesFollowTheVram) {
  struct Case {
    uint32_t vram;
    std::string tiles;
    std::string note;
  };
  // A size of 0 means no limit is applied: every model gets a rate and the note mentions no card
  // size. At 4 GB the 3B model still fits, but the 8B 4-bit one needs 4.4 GB and gets a warning.
  // At 48 GB even the 38.5 GB model fits, at 560 / 38.5, about 15 tok/s.
  const std::vector<Case> cases = {
      {0,
       "tiles [1B, 4-bit: 1018 tok/s] [3B, 4-bit: 339 tok/s] [8B, 4-bit: 127 tok/s] [8B, fp16: 35 tok/s] [32B, "
       "4-bit: 32 tok/s] [70B, 4-bit: 15 tok/s]",
       "note Approximate decode rate at 70% of memory bandwidth. Real runtimes vary."},
      {4,
       "tiles [1B, 4-bit: 1018 tok/s] [3B, 4-bit: 339 tok/s] [8B, 4-bit: needs 4.4 GB (warning)] [8B, fp16: needs "
       "16.0 GB (warning)] [32B, 4-bit: needs 17.6 GB (warning)] [70B, 4-bit: needs 38.5 GB (warning)]",
       "note Decode rate at 70% of memory bandwidth. Models needing more than 4 GB are shown as their weight size: "
       "they do not fit in this card."},
      {48,
       "tiles [1B, 4-bit: 1018 tok/s] [3B, 4-bit: 339 tok/s] [8B, 4-bit: 127 tok/s] [8B, fp16: 35 tok/s] [32B, "
       "4-bit: 32 tok/s] [70B, 4-bit: 15 tok/s]",
       "note Approximate decode rate at 70% of memory bandwidth. Real runtimes vary."},
  };
  for (const Case& c : cases) {
    RunReport r = testing::full_report();
    r.gpu->vram_gb = c.vram;
    const std::vector<std::string> lines = describe(r);
    auto heading = std::find(lines.begin(), lines.end(), "heading LOCAL MODEL ESTIMATES");
    // Must come before the indexing below: it ends the test unless the heading is followed by at
    // least three items.
    ASSERT_LT(heading + 3, lines.end());
    EXPECT_EQ(heading[1], c.tiles) << c.vram;
    EXPECT_EQ(heading[2], "space 6");
    EXPECT_EQ(heading[3], c.note) << c.vram;
  }
}

// A resolution is listed even when it has no scene at all: 1440p keeps its line and an empty tile
// group. A scene that could not run appears as N/A under its own resolution, here 4K.
TEST(ResultsBlock, ResolutionsWithoutScenesKeepTheirLine) {
  RunReport r = testing::full_report();
  // The rates are rounded to whole numbers for display, so 80.4 and 60.6 become 80 fps and 61 1%
  // low.
  r.fps->scenes = {{"Lighting", 80.4, 60.6, 100, 1920, 1080, "1080p", 5.0, 0, "unknown", 1.0}};
  r.fps->unavailable_scenes = {{"Lighting", 3840, 2160, "4K", "out of memory"}};
  const std::vector<std::string> lines = describe(r);
  auto heading = std::find(lines.begin(), lines.end(), "heading RENDERED FPS (1080p / 1440p / 4K)");
  ASSERT_LT(heading + 9, lines.end());
  // Nine items follow the heading, three for each of the three resolutions: the line, its tiles
  // and a space.
  EXPECT_EQ(std::vector<std::string>(heading + 1, heading + 10),
            (std::vector<std::string>{"line 1080p  1920x1080", "tiles [Lighting: 80 fps \u00b7 61 1% low]", "space 4",
                                      "line 1440p  2560x1440", "tiles", "space 4", "line 4K  3840x2160",
                                      "tiles [Lighting: N/A (muted)]", "space 4"}));
}

}  // namespace
// Without a driver the GPU and FPS sections each name the cause once; with
// a device that failed, every scene keeps its N/A tile.
TEST(ResultsBlock, NoVulkanDriverIsSaidOncePerSection) {
  const std::vector<std::string> lines = describe(testing::without_vulkan_report(), "/tmp", true);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "line GPU: no Vulkan driver was found."), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "line FPS: no Vulkan driver was found."), lines.end());
  EXPECT_FALSE(has_line_starting(lines, "heading RENDERED FPS"));
  const std::vector<std::string> failed = describe(testing::without_vulkan_report());
  EXPECT_TRUE(has_line_starting(failed, "heading RENDERED FPS"));
  EXPECT_TRUE(has_line_starting(failed, "line GPU: no Vulkan compute device found."));
}

}  // namespace hv
