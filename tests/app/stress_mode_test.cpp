#include "app/stress_mode.h"

#include <gtest/gtest.h>

#include "core/json_reader.h"
#include "core/utf8.h"
#include "session/stress_texts.h"
#include "support/file_contents.h"
#include "support/fixture_root.h"
#include "support/small_stress_config.h"
#include "support/terminal_run.h"

namespace hv {
namespace {

using testing::slurp;

StressConfig small_stress(const CommandLine& cl) {
  StressConfig c = stress_config(cl);
  testing::shrink_stress(c);
  c.seconds = 0.4;
  c.minute_seconds = 0.2;
  return c;
}

struct Output {
  int exit_code;
  std::string out;
  std::string err;
};

Output run(const std::vector<std::string>& args, const std::filesystem::path& runs,
           std::function<bool(int, std::string_view, unsigned)> corrupt = {}) {
  const CommandLine cl = parse_command_line(args);
  StressConfig config = small_stress(cl);
  config.corrupt = std::move(corrupt);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int code = run_stress_terminal(cl, config, {out, err}, runs);
  return {code, slurp(out), slurp(err)};
}

std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path());
  return out;
}

TEST(StressMode, ReportsItsVerdictAndKeepsItsDocument) {
  testing::FixtureRoot runs;
  const Output o = run({"--cli", "--stress", "1"}, runs.path());
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_TRUE(o.out.starts_with("Stability test: ")) << o.out;
  EXPECT_NE(o.out.find("  Errors: none; every result matched its reference\n"), std::string::npos) << o.out;
  EXPECT_NE(o.err.find("  computing the reference results...\n"), std::string::npos) << o.err;
  const auto kept = files_in(runs.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].filename().string().starts_with("stability-"));
  EXPECT_NE(o.err.find("kept as " + kept[0].string() + "\n"), std::string::npos);
  const auto doc = parse_json(testing::file_contents(kept[0]));
  ASSERT_TRUE(doc) << doc.error();
}

TEST(StressMode, AWrongResultIsUnstableWithItsPlaceNamed) {
  testing::FixtureRoot runs;
  const Output o = run({"--json", "--stress", "1"}, runs.path(),
                       [](int round, std::string_view kernel, unsigned worker) {
                         return round == 3 && kernel == "AES-256-GCM" && worker == 1;
                       });
  EXPECT_EQ(o.exit_code, kUnstableExitCode);
  EXPECT_NE(o.out.find("\"overall\": \"unstable\""), std::string::npos);
  EXPECT_NE(o.out.find("\"kernel\": \"AES-256-GCM\""), std::string::npos);
  EXPECT_NE(o.out.find("\"worker\": 2,"), std::string::npos);
  EXPECT_NE(o.out.find("\"where\": \"processor "), std::string::npos) << "each worker is bound to a processor";
  EXPECT_EQ(o.err.find("computing"), std::string::npos) << "--json keeps the error stream for errors";
  EXPECT_EQ(files_in(runs.path()).size(), 1u);
}

// Each redraw of the live line on a narrow terminal keeps the error count
// and stays short of its last column.
TEST(StressMode, TheLiveLineFitsItsTerminal) {
  testing::FixtureRoot runs;
  const CommandLine cl = parse_command_line({"--cli", "--stress", "1"});
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  TerminalStreams io{out, err, true};
  io.err_columns = 40;
  ASSERT_EQ(run_stress_terminal(cl, small_stress(cl), io, runs.path()), 0);
  const std::string text = slurp(err);
  size_t redraws = 0;
  for (size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1)) {
    std::string line = text.substr(at + 1, text.find_first_of("\r\n", at + 1) - at - 1);
    EXPECT_LE(utf8_columns(line), 39u) << line;
    line.erase(line.find_last_not_of(' ') + 1);
    EXPECT_TRUE(line.starts_with("  ") && line.ends_with("  0 errors")) << line;
    ++redraws;
  }
  EXPECT_GE(redraws, 3u);
}

TEST(StressMode, RefusedCommandLinesMeasureNothing) {
  testing::FixtureRoot runs;
  const Output o = run({"--cli", "--stress", "0"}, runs.path());
  EXPECT_EQ(o.exit_code, 2);
  EXPECT_EQ(o.err, "--stress takes the test's length in whole minutes, from 1 to 1440 (not \"0\")\n");
  EXPECT_TRUE(files_in(runs.path()).empty());
}

StressRun fixture_run() {
  StressRun run;
  run.config.workers = 16;
  run.config.seconds = 600;
  run.seconds = 600.4;
  run.rounds.resize(140);
  StressPoint p;
  p.seconds = 61;
  p.round = 14;
  p.cpu_mwork_s = 8820.4;
  p.memory_gbs = 12.34;
  p.clock_mhz = 3100.2;
  p.temperatures = {{"k10temp", 71.4}, {"nvme", 40}};
  p.package_watts = 95.5;
  p.errors = 1;
  run.timeline = {p};
  run.errors = {{3, "compression", 4, 7u, 12.5}};
  return run;
}

TEST(StressTexts, ANarrowLineLeavesOutWholeFieldsAndKeepsTheErrors) {
  StressPoint p = fixture_run().timeline[0];
  p.gpu_gflops = 523.4;
  p.raster_fps = 41.26;
  const std::string full =
      "1:01/10:00  CPU 8820 Mwork/s  RAM 12.3 GB/s  GPU 523 GFLOP/s  GPU raster 41.3 fps  3100 MHz  71 °C  96 W  "
      "1 error";
  const struct {
    std::optional<size_t> columns;
    std::string line;
  } cases[] = {
      {std::nullopt, full},
      {113, full},
      {112, "1:01/10:00  CPU 8820 Mwork/s  RAM 12.3 GB/s  GPU 523 GFLOP/s  GPU raster 41.3 fps  3100 MHz  71 °C  "
            "1 error"},
      {77, "1:01/10:00  CPU 8820 Mwork/s  RAM 12.3 GB/s  GPU 523 GFLOP/s  71 °C  1 error"},
      {30, "1:01/10:00  71 °C  1 error"},
      {5, "1:01/10:00  1 error"},  // the live line cuts what still does not fit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stress_point_text(p, 600, c.columns), c.line) << c.columns.value_or(0);
  }
}

TEST(StressTexts, ExactLines) {
  const StressRun run = fixture_run();
  EXPECT_EQ(stress_point_text(run.timeline[0], 600),
            "1:01/10:00  CPU 8820 Mwork/s  RAM 12.3 GB/s  3100 MHz  71 °C  96 W  1 error");
  StressPoint bare;
  bare.seconds = 3725;
  EXPECT_EQ(stress_point_text(bare, 86400), "1:02:05/24:00:00  0 errors");

  StressVerdict v;
  v.parts = {part_stability("CPU", "Mwork/s", {8820, 8700}), part_stability("RAM", "GB/s", {12.3, 11.0}),
             part_stability("GPU raster", "fps", {41.2, 40.9})};
  v.highest_temperatures = run.timeline[0].temperatures;
  v.highest_package_watts = 95.5;
  v.shared_percent = 44.6;
  v.errors = 1;
  v.overall = StressOverall::Unstable;
  EXPECT_EQ(stress_verdict_text(run, v),
            "Stability test: unstable\n"
            "  140 rounds in 10 min 00 s on 16 processors\n"
            "  CPU: slowest minute 98.6 % of the fastest (8700 Mwork/s to 8820 Mwork/s): holds\n"
            "  RAM: slowest minute 89.4 % of the fastest (11.0 GB/s to 12.3 GB/s): below 97 %\n"
            "  GPU raster: slowest minute 99.3 % of the fastest (40.9 fps to 41.2 fps): holds\n"
            "  Other programs used 45 % of the processor during the test: the rates may not hold for that reason, so "
            "their stability does not decide the verdict\n"
            "  Clock: held (more than 10 % below its start would be throttling)\n"
            "  Highest temperatures: k10temp 71 °C, nvme 40 °C\n"
            "  Package power: up to 96 W\n"
            "  Errors: 1 result differed from its reference; the first in round 3, compression, processor 7, at "
            "12 s\n");
  StressRun raster = run;
  raster.errors = {{3, std::string(kRasterLabel), kGpuWorker, std::nullopt, 12.5}};
  EXPECT_NE(stress_verdict_text(raster, v).find("the first in round 3, raster, the GPU, at 12 s\n"), std::string::npos);
}

// The raster rate stands in the rounds and the timeline in the form of the
// FP32 rate beside it, and the scene is named; without it, both are absent.
TEST(StressDocument, TheRasterRateBesideTheOthers) {
  StressRun run = fixture_run();
  run.rounds.resize(1);
  run.rounds[0].gpu_gflops = 523.5;
  run.rounds[0].raster_fps = 41.25;
  run.timeline[0].gpu_gflops = 523.5;
  run.timeline[0].raster_fps = 41.25;
  run.gpu_name = "llvmpipe";
  run.raster_scene = "Instancing";
  run.raster_resolution = {"1080p", 1920, 1080};
  const std::string with = to_pretty_json(stress_document({}, run, judge_stress(run), 10));
  for (const char* member : {"\"gpu_gflops\": 523.5,\n      \"raster_fps\": 41.25,\n      \"clock_mhz\"",
                             "\"gpu_gflops\": 523.5,\n      \"raster_fps\": 41.25\n    }",
                             "\"raster_scene\": {\n    \"name\": \"Instancing\",\n    \"resolution\": \"1080p\",\n"
                             "    \"width\": 1920,\n    \"height\": 1080\n  },\n",
                             "\"part\": \"GPU raster\",\n        \"unit\": \"fps\","}) {
    EXPECT_NE(with.find(member), std::string::npos) << member << "\n" << with;
  }
  StressRun bare = fixture_run();
  const std::string without = to_pretty_json(stress_document({}, bare, judge_stress(bare), 10));
  EXPECT_EQ(without.find("raster_fps"), std::string::npos);
  EXPECT_NE(without.find("\"raster_scene\": null,\n"), std::string::npos);
}

}  // namespace
}  // namespace hv
