#pragma once
// Reductions shared by every measurement. All are pure; small counts behave
// as written next to each function.

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/run_report.h"

namespace hv {

// Every pass time used as a divisor is floored here.
inline constexpr double kTimeFloorSeconds = 1e-9;
// A kernel is flagged when its spread exceeds this many percent.
inline constexpr double kSpreadLimitPercent = 10.0;
// Kernel statistics derived from rate sections count three 1.7 s passes.
inline constexpr double kNominalKernelSeconds = 5.1;

// round(x * 1000) / 1000 and round(x * 10) / 10: halves go away from zero;
// a non-finite value stays non-finite.
double round3(double x);
double round1(double x);

// Stable ascending copy. A comparison involving NaN counts as equal, so NaN
// values keep their relative position.
std::vector<double> sort_ascending(std::span<const double> values);

// 0 for no values, the value itself for one, else the middle value (odd
// count) or the mean of the two middle values (even count).
double median(std::span<const double> values);

// rates[i] is the rate of the pass that took times[i] seconds. The spread is
// measured over the rates and is 0 when the median is not above 0.
SampleStat pass_statistics(std::span<const double> rates, std::span<const double> times);
KernelStat kernel_stat(std::span<const double> rates, std::span<const double> times);

// (slowest - fastest) / median * 100 over pass times; 0 when the median is not
// above 0.
double time_spread_percent(std::span<const double> times);

// Sorted copy without the fastest and slowest pass when there are more than
// two; one or two times come back unchanged (unsorted).
std::vector<double> trim_samples(std::span<const double> times);

// Rate over trimmed pass times for `bytes_per_pass` bytes moved `factor`
// times per pass, in 10^9 units per second (GB/s). All zero when the list is
// empty or holds a non-positive minimum or sum.
Bandwidth bandwidth_from_times(double bytes_per_pass, std::span<const double> trimmed_times, double factor);

struct KernelStatSections {
  const CpuResult& cpu;
  const KernelStat& cpu_sustained;
  const MemoryResult& memory;
  const CpuPack& cpu_pack;
  const InferenceProxies& inference;
  const DiskResult* disk;
  const GpuResult* gpu;
  const FpsResult* fps;
};

struct KernelStatLists {
  std::vector<NamedKernelStat> kernel_stats;
  std::vector<std::string> spread_flags;
};

KernelStatLists assemble_kernel_stats(const KernelStatSections& sections);

}  // namespace hv
