/*
 * Reduces the rates and times of measurement passes to medians, spreads and bandwidths, then
 * gathers the results of a run into one named list. Sorting works on copies, so the caller's
 * samples keep their order. pass_statistics is the base of kernel_stat, while bandwidth_from_times
 * works from times alone; assemble_kernel_stats brings both kinds of result to the common
 * KernelStat form and collects the names whose spread is too wide.
 */
#include "core/stats.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace hv {
namespace {

// NaN compares as neither less nor greater, which with a stable sort keeps it
// in place relative to its neighbours.
bool less_or_unordered(double a, double b) { return a < b; }

void insertion_sort(std::vector<double>& v) {
  for (size_t i = 1; i < v.size(); ++i) {
    double x = v[i];
    size_t j = i;
    // The comparison is strict, so equal values never pass each other and the sort is stable.
    while (j > 0 && less_or_unordered(x, v[j - 1])) {
      v[j] = v[j - 1];
      --j;
    }
    v[j] = x;
  }
}

// The caller has only a median and a spread at hand, no pass times, so the nominal duration stands
// in for the measured seconds.
KernelStat rate_entry(double median_value, double spread_percent) {
  return {median_value, spread_percent, kNominalKernelSeconds, spread_percent > kSpreadLimitPercent};
}

// Bandwidth entries compare the spread fraction itself, so 0.1 exactly is not
// flagged even when spread * 100 rounds above 10.
KernelStat bandwidth_entry(const Bandwidth& b) {
  return {b.sustained, b.spread * 100.0, kNominalKernelSeconds, b.spread > kSpreadLimitPercent / 100.0};
}

}  // namespace

double round3(double x) { return std::round(x * 1000) / 1000; }
double round1(double x) { return std::round(x * 10) / 10; }

std::vector<double> sort_ascending(std::span<const double> values) {
  std::vector<double> sorted(values.begin(), values.end());
  if (sorted.size() <= 20) {
    insertion_sort(sorted);
  } else {
    std::stable_sort(sorted.begin(), sorted.end(), less_or_unordered);
  }
  return sorted;
}

double median(std::span<const double> values) {
  if (values.empty()) return 0.0;
  if (values.size() == 1) return values[0];
  std::vector<double> sorted = sort_ascending(values);
  size_t n = sorted.size();
  if (n % 2 == 1) return sorted[n / 2];
  // For 4, 1, 3, 2 the sorted copy is 1, 2, 3, 4 and the result is (2 + 3) / 2 = 2.5.
  return (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
}

SampleStat pass_statistics(std::span<const double> rates, std::span<const double> times) {
  SampleStat stat;
  stat.rates.assign(rates.begin(), rates.end());
  stat.median = median(rates);
  // The test keeps the division away from a zero median. Rates of 90, 100 and 110 give (110 - 90)
  // / 100 * 100 = 20 percent, which kernel_stat flags.
  if (stat.median > 0 && !rates.empty()) {
    auto [lo, hi] = std::minmax_element(rates.begin(), rates.end());
    stat.spread_percent = (*hi - *lo) / stat.median * 100.0;
  }
  for (double t : times) stat.seconds += std::max(t, kTimeFloorSeconds);
  return stat;
}

KernelStat kernel_stat(std::span<const double> rates, std::span<const double> times) {
  SampleStat s = pass_statistics(rates, times);
  return {s.median, s.spread_percent, s.seconds, s.spread_percent > kSpreadLimitPercent};
}

double time_spread_percent(std::span<const double> times) {
  double m = median(times);
  // Written as a negation so that a NaN median also returns 0.
  if (!(m > 0) || times.empty()) return 0.0;
  auto [lo, hi] = std::minmax_element(times.begin(), times.end());
  return (*hi - *lo) / m * 100.0;
}

std::vector<double> trim_samples(std::span<const double> times) {
  if (times.size() <= 2) return {times.begin(), times.end()};
  std::vector<double> sorted = sort_ascending(times);
  // Times of 3, 1 and 2 seconds leave just the 2.
  return {sorted.begin() + 1, sorted.end() - 1};
}

Bandwidth bandwidth_from_times(double bytes_per_pass, std::span<const double> times, double factor) {
  if (times.empty()) return {};
  const auto [lo, hi] = std::minmax_element(times.begin(), times.end());
  double sum = 0;
  for (double t : times) sum += t;
  // Both values are divisors below. The negated form also catches a NaN sum, which a plain "<= 0"
  // would let through.
  if (!(*lo > 0) || !(sum > 0)) return {};
  const double bytes = bytes_per_pass * factor;
  Bandwidth b;
  // Total bytes over total time, so slow passes weigh more than in a mean of rates. With 2e9
  // bytes, factor 1 and times of 1 and 2 seconds, sustained is 4 / 3 = 1.33, peak 2, low 1, and
  // the spread (2 - 1) / 1.33 = 0.75, a fraction and not a percentage.
  b.sustained = double(times.size()) * bytes / sum / 1e9;
  b.peak = bytes / *lo / 1e9;
  const double low = bytes / std::max(*hi, kTimeFloorSeconds) / 1e9;
  b.spread = (b.peak - low) / std::max(b.sustained, kTimeFloorSeconds);
  return b;
}

KernelStatLists assemble_kernel_stats(const KernelStatSections& s) {
  std::vector<NamedKernelStat> list;
  list.emplace_back("cpuSingle", rate_entry(s.cpu.single_rate, s.cpu.single_spread_percent));
  list.emplace_back("cpuMulti", rate_entry(s.cpu.multi_rate, s.cpu.multi_spread_percent));
  list.emplace_back("cpuMultiSustained", s.cpu_sustained);
  list.emplace_back("memoryRead", bandwidth_entry(s.memory.read));
  list.emplace_back("memoryWrite", bandwidth_entry(s.memory.write));
  list.emplace_back("memoryCopy", bandwidth_entry(s.memory.copy));
  list.emplace_back("cpuInteger", s.cpu_pack.integer_stat);
  list.emplace_back("cpuCompression", s.cpu_pack.compression_stat);
  list.emplace_back("cpuAes", s.cpu_pack.aes_stat);
  list.emplace_back("cpuSha", s.cpu_pack.sha_stat);
  list.emplace_back("inferenceInt8", s.inference.int8_stat);
  list.emplace_back("inferenceFp16", s.inference.fp16_stat);

  // Without a disk result both disk entries stay in the list with default statistics, whereas
  // missing GPU or FPS results leave their entries out. The named object gives the two references
  // something that lives to the end of the function.
  const SampleStat no_samples;
  const SampleStat& random = s.disk ? s.disk->random_stat : no_samples;
  const SampleStat& sequential = s.disk ? s.disk->sequential_stat : no_samples;
  list.emplace_back("diskRandom4k", KernelStat{random.median, random.spread_percent, random.seconds,
                                               random.spread_percent > kSpreadLimitPercent});
  list.emplace_back("diskSequential",
                    KernelStat{sequential.median, sequential.spread_percent, sequential.seconds,
                               sequential.spread_percent > kSpreadLimitPercent});

  if (s.gpu) {
    list.emplace_back("gpuFp32", bandwidth_entry(s.gpu->fp32));
    if (s.gpu->has_f16 && s.gpu->fp16.sustained > 0) list.emplace_back("gpuFp16", bandwidth_entry(s.gpu->fp16));
    list.emplace_back("gpuMatmul", bandwidth_entry(s.gpu->matmul));
    list.emplace_back("gpuCopy", bandwidth_entry(s.gpu->copy));
  }
  if (s.fps) {
    for (const FpsScene& scene : s.fps->scenes) {
      list.emplace_back(fmt::format("fps{}{}", scene.name, scene.resolution),
                        rate_entry(scene.avg, scene.spread_percent));
    }
  }

  KernelStatLists out;
  for (const auto& [name, stat] : list) {
    // Names are copied here, before the list is moved out below; the flags therefore follow the
    // list's order.
    if (stat.spread_percent > kSpreadLimitPercent || stat.flagged) out.spread_flags.push_back(name);
  }
  out.kernel_stats = std::move(list);
  return out;
}

}  // namespace hv
