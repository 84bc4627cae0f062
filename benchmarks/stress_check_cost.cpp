// What checking every result costs the stability test: rounds of the test
// with the checks (outputs folded into digests, compared with the reference)
// and without (outputs only kept alive), alternating which arm goes first,
// at the standard sizes on every processor. Each arm's figure is the median
// of its per-round rates; the ratio (checked / unchecked) within each arm's
// run-to-run spread is noise.
//
//   nice build/benchmarks/stress_check_cost [pairs] [seconds per arm]

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/stats.h"
#include "suite/stress.h"

using namespace hv;

namespace {

struct ArmRates {
  std::vector<double> cpu;
  std::array<std::vector<double>, kCheckedKernels.size()> kernels;
  std::vector<double> memory;
};

void run_arm(bool check, double seconds, ArmRates& into) {
  StressConfig config;
  config.seconds = seconds;
  config.check = check;
  const StressRun run = run_stress(config, {}, nullptr);
  for (const StressRound& r : run.rounds) {
    if (r.cpu_mwork_s) into.cpu.push_back(*r.cpu_mwork_s);
    if (r.memory_gbs) into.memory.push_back(*r.memory_gbs);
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

int main(int argc, char** argv) {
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
  return 0;
}
