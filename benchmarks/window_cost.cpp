// What the window costs a measurement: the standard single-core CPU and RAM
// read steps, run through the session layer once while the main window draws
// as it does during a run and once with no window at all, alternating for
// several rounds in one sitting. Every other section is shrunk to test size:
// only the two figures are compared, as ratios within a round.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/benchmarks/window_cost [rounds]

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string>
#include <thread>
#include <vector>

#include "session/session.h"
#include "suite/run_suite.h"
#include "support/small_suite_config.h"
#include "ui/bench_app.h"
#include "ui/main_window.h"

using namespace hv;

namespace {

struct Figures {
  double single_mwork = 0;
  double ram_read_gbs = 0;
};

SuiteConfig measured_config() {
  SuiteConfig config = testing::small_suite_config();
  config.cpu = CpuBurstConfig{};
  config.ram = RamConfig{};
  return config;
}

Figures figures_of(const RunReport& report) { return {report.cpu.single_rate, report.memory.read.sustained}; }

std::expected<RunReport, RunStopped> run_once(ProgressReporter& reporter) {
  return run_session(local_seed(), reporter, Presentation::OffScreen, measured_config());
}

std::expected<Figures, std::string> without_window() {
  ProgressReporter reporter([](const ProgressEvent&) {});
  std::expected<RunReport, RunStopped> report;
  // On a thread of its own, as in the window, so that only the window differs.
  std::thread([&] { report = run_once(reporter); }).join();
  if (!report) return std::unexpected(report.error().message);
  return figures_of(*report);
}

std::expected<Figures, std::string> with_window(uint64_t& frames) {
  auto window = MainWindow::open();
  if (!window) return std::unexpected("could not open the window: " + window.error());
  BenchApp::Setup setup;
  setup.facts = collect_session_facts().facts;
  setup.system_temp_dir = system_temp_dir();
  setup.services.run = run_once;
  setup.services.wake = &MainWindow::wake;
  BenchApp app(std::move(setup));
  app.start_run();
  (*window)->run(app, [&] {
    ++frames;
    if (!app.active()) (*window)->close();
  });
  while (app.workers_active() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!app.state().report) return std::unexpected(app.state().run_stopped.value_or("the run ended without a report"));
  return figures_of(*app.state().report);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t mid = v.size() / 2;
  return v.size() % 2 == 1 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  std::vector<double> cpu_ratios, ram_ratios;
  for (int r = 1; r <= rounds; ++r) {
    // The order alternates so that neither form always runs on a warmer machine.
    uint64_t frames = 0;
    std::expected<Figures, std::string> windowed, bare;
    if (r % 2 == 1) {
      windowed = with_window(frames);
      bare = without_window();
    } else {
      bare = without_window();
      windowed = with_window(frames);
    }
    if (!windowed || !bare) {
      fmt::print(stderr, "round {}: {}\n", r, !windowed ? windowed.error() : bare.error());
      return 1;
    }
    cpu_ratios.push_back(windowed->single_mwork / bare->single_mwork);
    ram_ratios.push_back(windowed->ram_read_gbs / bare->ram_read_gbs);
    fmt::print("round {}: single-core {:.1f} Mwork/s with the window, {:.1f} without, ratio {:.3f}; "
               "RAM read {:.2f} GB/s with the window, {:.2f} without, ratio {:.3f}; {} frames drawn\n",
               r, windowed->single_mwork, bare->single_mwork, cpu_ratios.back(), windowed->ram_read_gbs,
               bare->ram_read_gbs, ram_ratios.back(), frames);
    std::fflush(stdout);
  }
  fmt::print("median ratio with/without the window over {} rounds: single-core {:.3f} (range {:.3f} to {:.3f}), "
             "RAM read {:.3f} (range {:.3f} to {:.3f})\n",
             rounds, median(cpu_ratios), *std::min_element(cpu_ratios.begin(), cpu_ratios.end()),
             *std::max_element(cpu_ratios.begin(), cpu_ratios.end()), median(ram_ratios),
             *std::min_element(ram_ratios.begin(), ram_ratios.end()),
             *std::max_element(ram_ratios.begin(), ram_ratios.end()));
  return 0;
}
