// What checking every result costs the stability test, two ways:
//
// - each kernel alone on one thread, a fixed amount of work with the digest
//   folded and without it (outputs only kept alive), the two alternating
//   many times; the fastest time of each arm counts, as other work on the
//   machine only ever adds time;
// - the raster share's check, which is not timed with its frames: one more
//   frame, read back and folded, against a share that holds one frame (the
//   two alternating, the median of each), as a share of the raster share's
//   length;
// - rounds of the whole test on every processor with the checks and without,
//   alternating which arm goes first; each arm's figure is the median of its
//   per-round rates, and a ratio within the arms' run-to-run spread is noise.
//
//   nice build/benchmarks/stress_check_cost [pairs] [seconds per arm]

#include <fmt/format.h>

#include <cstdio>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/cpu/barrier.h"
#include "bench/memory/ram.h"
#include "core/aligned_buffer.h"
#include "core/stats.h"
#include "suite/stress.h"

using namespace hv;

namespace {

struct ArmRates {
  std::vector<double> cpu;
  std::array<std::vector<double>, kCheckedKernels.size()> kernels;
  std::vector<double> memory;
  std::vector<double> raster;
};

void run_arm(bool check, double seconds, ArmRates& into) {
  StressConfig config;
  config.seconds = seconds;
  config.check = check;
  const StressRun run = run_stress(config, {}, nullptr);
  for (const StressRound& r : run.rounds) {
    if (r.cpu_mwork_s) into.cpu.push_back(*r.cpu_mwork_s);
    if (r.memory_gbs) into.memory.push_back(*r.memory_gbs);
    if (r.raster_fps) into.raster.push_back(*r.raster_fps);
    for (size_t k = 0; k < kCheckedKernels.size(); ++k) into.kernels[k].push_back(r.kernel_rates[k]);
  }
}

void print(const std::string& name, std::vector<double> with, std::vector<double> without) {
  const double a = median(with);
  const double b = median(without);
  fmt::print("{:<14} {:>12.4g} {:>12.4g} {:>8.3f} {:>9.1f} % {:>9.1f} %\n", name, a, b, a / b,
             pass_statistics(with, with).spread_percent, pass_statistics(without, without).spread_percent);
}

}  // namespace

// The fastest of `tries` alternating runs of each arm, in seconds.
void single_thread_cost(int tries) {
  const CheckedWork work = calibrate_checked_work(0.05);
  CheckedKernels kernels;
  fmt::print("{:<14} {:>12} {:>12} {:>8}\n", "one thread", "checked s", "unchecked s", "ratio");
  for (CheckedKernel k : kCheckedKernels) {
    double best[2] = {1e9, 1e9};
    for (int i = 0; i < tries; ++i) {
      for (int arm = 0; arm < 2; ++arm) {
        const auto t0 = std::chrono::steady_clock::now();
        keep_alive(kernels.run(k, 0x5EED + i, work.of(k), arm == 0));
        best[arm] = std::min(best[arm], std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      }
    }
    fmt::print("{:<14} {:>12.6f} {:>12.6f} {:>8.4f}\n", checked_kernel_label(k), best[0], best[1], best[0] / best[1]);
  }
  // The RAM pass's cycle as the test runs it: written, copied, and the copy
  // summed (checked) or read (unchecked).
  const StressConfig defaults;
  AlignedBuffer from(defaults.ram_bytes);
  AlignedBuffer to(defaults.ram_bytes);
  double best[2] = {1e9, 1e9};
  for (int i = 0; i < tries; ++i) {
    for (int arm = 0; arm < 2; ++arm) {
      const auto t0 = std::chrono::steady_clock::now();
      write_pass(from.bytes(), 0x5EED + i);
      std::memcpy(to.data(), from.data(), to.size());
      keep_alive(arm == 0 ? sum_pass(to.bytes()) : read_pass(to.bytes()));
      best[arm] = std::min(best[arm], std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  fmt::print("{:<14} {:>12.6f} {:>12.6f} {:>8.4f}\n", "RAM pass", best[0], best[1], best[0] / best[1]);
}

double seconds_of(const std::function<void()>& work) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void raster_check_cost(int tries) {
  const StressConfig defaults;
  auto raster = RasterStress::open(defaults.raster);
  if (!raster) {
    fmt::print("raster check: {}\n", raster.error());
    return;
  }
  std::vector<double> frames;
  std::vector<double> checks;
  for (int i = 0; i < tries; ++i) {
    // A share of a microsecond holds one frame: the loop starts it before that has passed.
    frames.push_back(seconds_of([&] { keep_alive(raster->frames_per_second(1e-6).value_or(0)); }));
    checks.push_back(seconds_of([&] { keep_alive(raster->frame_digest(1000, 1).value_or(0)); }));
  }
  const double frame = median(frames);
  const double checked = median(checks);
  fmt::print("raster check at {}: frame {:.1f} ms, checked frame {:.1f} ms; the check adds {:.1f} ms, {:.2f} % of "
             "the {:.0f} s share\n",
             raster->resolution().label, frame * 1e3, checked * 1e3, (checked - frame) * 1e3,
             100 * (checked - frame) / defaults.raster_seconds, defaults.raster_seconds);
}

int main(int argc, char** argv) {
  single_thread_cost(15);
  raster_check_cost(15);
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 3;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 30;
  ArmRates checked, unchecked;
  for (int i = 0; i < pairs; ++i) {
    const bool checked_first = i % 2 == 0;
    run_arm(checked_first, seconds, checked_first ? checked : unchecked);
    run_arm(!checked_first, seconds, checked_first ? unchecked : checked);
    std::fprintf(stderr, "pair %d of %d done\n", i + 1, pairs);
  }
  fmt::print("{:<14} {:>12} {:>12} {:>8} {:>11} {:>11}\n", "figure", "checked", "unchecked", "ratio", "spread c.",
             "spread u.");
  print("CPU Mwork/s", checked.cpu, unchecked.cpu);
  for (CheckedKernel k : kCheckedKernels) {
    print(std::string(checked_kernel_label(k)), checked.kernels[size_t(k)], unchecked.kernels[size_t(k)]);
  }
  print("RAM GB/s", checked.memory, unchecked.memory);
  if (!checked.raster.empty() && !unchecked.raster.empty()) print("GPU raster fps", checked.raster, unchecked.raster);
  return 0;
}
