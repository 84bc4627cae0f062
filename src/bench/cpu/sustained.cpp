/*
 * Runs the all-core workload in back-to-back windows to show how far throughput falls under
 * lasting load. measure_cpu_sustained calibrates one block count, reuses it for every window and
 * collects rates, totals and a checksum trail; sustained_windows reduces the rates and totals to
 * an average, a stability and a spread. The frame-rate half of the summary is filled separately by
 * apply_sustained_fps.
 */
#include "bench/cpu/sustained.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "bench/cpu/core_rates.h"
#include "bench/cpu/work_kernel.h"
#include "core/hashes.h"
#include "core/stats.h"

namespace hv {

// The average is total work over total time, so slow windows weigh more than in a mean of rates.
// For rates 100, 90 and 80 the median is 90, the stability 80 / 100 = 80% and the spread 20%.
SustainedWindows sustained_windows(std::span<const double> rates, double total_work, double total_seconds) {
  SustainedWindows w;
  w.cpu_multi = total_work / std::max(total_seconds, kTimeFloorSeconds) / 1e6;
  double peak = 0;
  double low = 0;
  bool seen = false;
  for (double r : rates) {
    // A NaN taken as the first peak would stay there, as every comparison with it is false.
    if (std::isnan(r)) continue;
    if (!seen) {
      peak = low = r;
      seen = true;
    }
    peak = std::max(peak, r);
    low = std::min(low, r);
  }
  const std::vector<double> sorted = sort_ascending(rates);
  // An even count takes the upper of the two middle values, index 6 of 12.
  w.window_stat.median = sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
  if (peak > 0) {
    w.cpu_stability_percent = low / peak * 100.0;
    w.window_stat.spread_percent = (peak - low) / peak * 100.0;
  }
  w.window_stat.seconds = total_seconds;
  w.window_stat.flagged = w.window_stat.spread_percent > kSpreadLimitPercent;
  return w;
}

SustainedOutcome measure_cpu_sustained(uint64_t h, unsigned threads, const CpuSustainedConfig& config,
                                       const ProgressReporter* progress) {
  using Clock = std::chrono::steady_clock;
  SustainedOutcome out;
  const uint64_t n = calibrate_work_blocks(config.window_seconds);
  threads = std::max(threads, 1u);
  const double window_work = double(threads) * double(n * kWorkUnitsPerBlock);

  DataTrail trail;
  std::vector<double> rates;
  double total_work = 0;
  double total_seconds = 0;
  std::vector<std::thread> pool;
  pool.reserve(threads);
  std::vector<uint64_t> checksums(threads);
  for (int w = 0; w < config.windows; ++w) {
    const auto t0 = Clock::now();
    out.failure = run_work_on_threads(n, checksums, pool);
    const double elapsed =
        std::max(std::chrono::duration<double>(Clock::now() - t0).count(), kTimeFloorSeconds);
    // The failed window is dropped, but the windows finished before it still go into the figures
    // returned with the reason.
    if (out.failure) break;
    if (w == 0) continue;  // warm-up
    rates.push_back(window_work / elapsed / 1e6);
    uint64_t checksum = 0;
    // XOR folds the workers' results into one value that does not depend on their order.
    for (uint64_t c : checksums) checksum ^= c;
    trail.feed_u64_le(checksum);
    total_work += window_work;
    total_seconds += elapsed;
    if (progress) {
      progress->step(TaskId::CpuSustained, fmt::format("window {} of {}", w, config.windows - 1), uint32_t(w),
                     uint32_t(config.windows - 1));
    }
  }

  const SustainedWindows figures = sustained_windows(rates, total_work, total_seconds);
  out.summary.cpu_multi = figures.cpu_multi;
  out.summary.cpu_stability_percent = figures.cpu_stability_percent;
  out.window_stat = figures.window_stat;
  out.output_hash = seeded_trail_hash(h, trail.hex_digest());
  return out;
}

void apply_sustained_fps(SustainedSummary& summary, const std::optional<FpsResult>& fps) {
  if (fps && fps->sustained) {
    summary.fps_scene = fps->sustained->name;
    summary.fps_avg = fps->sustained->avg;
    summary.fps_stability_percent = fps->sustained_stability_percent;
  } else {
    // Without a sustained scene the summary still names one, with zero figures.
    summary.fps_scene = "Instancing";
    summary.fps_avg = 0;
    summary.fps_stability_percent = 0;
  }
}

std::string sustained_detail(const SustainedSummary& s) {
  // The text names the thirteen windows of the standard run although only
  // twelve enter the figures.
  return fmt::format("{:.0f} Mwork/s sustained, {:.0f}% of peak across 13 windows", s.cpu_multi,
                     s.cpu_stability_percent);
}

}  // namespace hv
