// Not a test: opens the real window with a run that needs no measuring, for a
// person to look at (screenshots of each state at any size) and to time the
// frames while an upload waits on a server, or while a run that never ends
// goes on. Run it under a display:
//
//   window_harness --state finished --report full --key --size 640x600 --screenshot /tmp/w.bmp
//   window_harness --state finished --key --upload-url http://127.0.0.1:PORT/upload --frames 100
//
// --state idle|running|finished   what the window shows when the picture is taken
// --report full|bare|novk         the finished run (with or without disk, GPU and FPS; novk: no Vulkan driver)
// --key                           behave as a build with an upload key
// --upload-url URL                upload for real to URL (with a made-up key); else the upload succeeds at once
// --size WxH                      inner size in points (default 880x840)
// --screenshot PATH               take the picture and close
// --frames N                      print frame timings for N frames while a run or upload is active, then close
//                                 (sooner when the run and upload end first)
// --kept DIR                      keep the finished run in DIR and list DIR's kept runs, as the program does
//                                 with its data folder; run twice to see the changes against the previous run
// --slower-single                 the finished run's single-core rate 20% lower
// --pick-kept                     once the run is kept, pick the two oldest kept runs to compare them (put two
//                                 runs kept by the program in DIR to compare real ones)
// --open-log                      once the run has finished, show its whole task log
// --charts                        the finished run with a full cache sweep, a write curve of twelve seconds and
//                                 every scene at every resolution, to look at the charts

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/report_fixture.h"
#include "core/fps_scenes.h"
#include "ui/main_window.h"
#include "upload/protocol.h"

namespace {

using namespace hv;

struct Options {
  std::string state = "finished";
  std::string report = "full";
  bool key = false;
  std::string upload_url;
  int width = 880, height = 840;
  std::optional<std::filesystem::path> screenshot;
  int frames = 0;
  std::optional<std::filesystem::path> kept;
  bool slower_single = false;
  bool pick_kept = false;
  bool open_log = false;
  bool charts = false;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--state") o.state = argv[++i];
    if (a == "--report") o.report = argv[++i];
    if (a == "--key") o.key = true;
    if (a == "--upload-url") o.upload_url = argv[++i];
    if (a == "--size") std::sscanf(next, "%dx%d", &o.width, &o.height), ++i;
    if (a == "--screenshot") o.screenshot = argv[++i];
    if (a == "--frames") o.frames = std::atoi(argv[++i]);
    if (a == "--kept") o.kept = argv[++i];
    if (a == "--slower-single") o.slower_single = true;
    if (a == "--pick-kept") o.pick_kept = true;
    if (a == "--open-log") o.open_log = true;
    if (a == "--charts") o.charts = true;
  }
  return o;
}

// Every task of a run with a plausible detail, then the fixture's report.
std::expected<RunReport, RunStopped> replay_run(ProgressReporter& reporter, bool stop_midway, const RunReport& report) {
  const char* details[] = {"2% busy, 812 GB free disk", "51.2 Mwork/s", "1024 Mwork/s on 32 threads, 20.00x",
                           "60.2 GB/s read, 40.0 write, 55.5 copy", "1800 MB/s write, 3101 MB/s read",
                           "15000 IOPS QD1 read, 400000 IOPS QD32 read", "1500 MB/s over 8 GiB"};
  for (size_t i = 0; i < kRunTaskCount; ++i) {
    reporter.start(task_from_index(i));
    if (stop_midway && i == 9) {
      // Stay "running" for as long as the window lives.
      std::this_thread::sleep_for(std::chrono::hours(1));
    }
    const char* detail = i < std::size(details) ? details[i] : (i == 15 || i == 16 ? "ray query unavailable" : "ok");
    reporter.finish(task_from_index(i), i == 8 ? "no FP16 support on this device" : detail);
  }
  return report;
}

// Figures shaped like a real machine's, enough of them for every chart.
void with_chart_data(RunReport& r) {
  r.expanded.cache_latency.points.clear();
  const double latency[] = {1.1, 1.1, 1.2, 1.8, 2.7, 3.1, 3.8, 5.3, 9.6, 11.7, 12.7, 14.7, 96.6, 120, 139, 159};
  for (size_t i = 0; i < std::size(latency); ++i) {
    r.expanded.cache_latency.points.push_back({uint64_t{8192} << i, latency[i]});
  }
  r.expanded.memory.latency = {{16384, 1.15, "l1"},   {65536, 1.8, "l2"},     {262144, 3.1, "l2"},
                               {1 << 20, 5.1, "l3"},  {4 << 20, 11.0, "l3"},  {16 << 20, 15.8, "l3"},
                               {64 << 20, 120, "dram"}, {256 << 20, 148, "dram"}};
  if (r.disk) {
    r.disk->sequential_curve.clear();
    for (uint32_t s = 0; s < 12; ++s) r.disk->sequential_curve.push_back({s, s < 5 ? 4200.0 - 40 * s : 1900.0 + 25 * s});
  }
  if (r.fps) {
    r.fps->scenes.clear();
    r.fps->unavailable_scenes.clear();
    const double base[] = {612, 1200, 480, 900, 210, 260};
    for (size_t res = 0; res < kFpsResolutions.size(); ++res) {
      for (size_t k = 0; k < kFpsScenes.size(); ++k) {
        FpsScene s;
        s.name = std::string(kFpsScenes[k].name);
        s.width = kFpsResolutions[res].width;
        s.height = kFpsResolutions[res].height;
        s.resolution = std::string(kFpsResolutions[res].label);
        s.avg = base[k] / (1 + 0.8 * static_cast<double>(res));
        s.low1 = s.avg * 0.9;
        s.p99_frame_time_ms = 1000 / s.low1;
        s.frames = 100;
        r.fps->scenes.push_back(s);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  auto window = MainWindow::open();
  if (!window) {
    std::fprintf(stderr, "could not open the window: %s\n", window.error().c_str());
    return 1;
  }
  (*window)->resize(o.width, o.height);

  RunReport report = o.report == "bare"   ? testing::bare_report()
                     : o.report == "novk" ? testing::without_vulkan_report()
                                          : testing::full_report();
  if (o.slower_single) report.cpu.single_rate *= 0.8;
  if (o.charts) with_chart_data(report);
  UploadSettings upload;
  upload.key = std::string(48, 'a');
  upload.upload_url = o.upload_url;

  BenchApp::Setup setup;
  setup.facts = o.report == "novk" ? testing::without_vulkan_facts() : testing::sample_facts();
  if (o.report == "novk") setup.no_driver = "no Vulkan driver was found (the Vulkan loader lists no device)";
  setup.key_present = o.key;
  setup.system_temp_dir = "/tmp";
  setup.screenshot_path = o.screenshot;
  setup.screenshot_timing.idle = o.state == "idle";
  if (o.state == "running") setup.screenshot_timing.progress_frame = 30;
  setup.services.run = [&](ProgressReporter& r) { return replay_run(r, o.state == "running", report); };
  setup.services.upload = [&](const UploadPayload& payload) -> std::expected<Receipt, std::string> {
    if (!o.upload_url.empty()) return upload_run(payload, upload);
    return Receipt{"r-2f9c1", {}, {}};
  };
  setup.services.open_page = [](const std::string& address, platform::DesktopFailure) {
    std::fprintf(stderr, "would open %s\n", address.c_str());
  };
  setup.services.wake = &MainWindow::wake;
  if (o.kept) {
    setup.services.keep = [dir = *o.kept](const MachineFacts& facts, const RunReport& r) {
      return keep_and_compare(dir, facts, r, std::chrono::system_clock::now());
    };
    setup.services.list_kept = [dir = *o.kept] { return list_kept_runs(dir); };
  }
  BenchApp app(std::move(setup));
  // Without a screenshot nothing starts the run by itself.
  if (!o.screenshot && o.state != "idle") app.start_run();

  std::vector<double> frame_ms;
  auto last = std::chrono::steady_clock::now();
  bool picked = false;
  (*window)->run(app, [&] {
    const auto now = std::chrono::steady_clock::now();
    if (!picked && app.state().report) {
      picked = true;
      const size_t kept = app.kept_runs().runs().runs.size();
      if (o.pick_kept && kept >= 2) {
        app.kept_runs().toggle_pick(0);
        app.kept_runs().toggle_pick(1);
      }
      if (o.open_log) app.toggle_log();
    }
    if (o.frames > 0 && app.active()) {
      frame_ms.push_back(std::chrono::duration<double, std::milli>(now - last).count());
      if (static_cast<int>(frame_ms.size()) >= o.frames) (*window)->close();
    } else if (o.frames > 0) {
      // The upload ended early (a refused connection): report what was timed.
      (*window)->close();
    }
    last = now;
  });
  if (!frame_ms.empty()) {
    std::sort(frame_ms.begin(), frame_ms.end());
    std::printf("frames while a run or upload is active: %zu, interval median %.1f ms, 90th percentile %.1f ms, "
                "max %.1f ms\n",
                frame_ms.size(), frame_ms[frame_ms.size() / 2], frame_ms[frame_ms.size() * 9 / 10], frame_ms.back());
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}
