#include "bench/cpu/core_rates.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include "bench/cpu/barrier.h"
#include "bench/cpu/work_kernel.h"
#include "core/stats.h"
#include "platform/system.h"

namespace hv {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Each run gets its own rate in millions of work units per second; the floor keeps a zero time
// from dividing by zero.
std::vector<double> rates_mwork(double work, std::span<const double> times) {
  std::vector<double> rates;
  for (double t : times) rates.push_back(work / std::max(t, kTimeFloorSeconds) / 1e6);
  return rates;
}

}  // namespace

std::optional<std::string> run_work_on_threads(uint64_t blocks, std::span<uint64_t> checksums,
                                               std::vector<std::thread>& pool) {
  std::optional<std::string> failure;
  try {
    for (size_t i = 0; i < checksums.size(); ++i) {
      pool.emplace_back([slot = &checksums[i], blocks, i] {
        platform::place_worker_thread(static_cast<unsigned>(i));
        *slot = run_work_blocks(blocks);
      });
    }
  } catch (const std::exception& e) {
    failure = fmt::format("failed: could not start a worker thread ({})", e.what());
  }
  for (std::thread& t : pool) t.join();
  pool.clear();
  return failure;
}

void fill_single_core(CpuResult& cpu, uint64_t blocks, std::span<const double> times) {
  const uint64_t work = blocks * kWorkUnitsPerBlock;
  const double m = median(times);
  cpu.blocks = blocks;
  cpu.work_units = work;
  cpu.single_best = m;
  cpu.single_rate = double(work) / std::max(m, kTimeFloorSeconds) / 1e6;
  cpu.single_spread_percent = time_spread_percent(times);
  cpu.single_samples = rates_mwork(double(work), times);
}

void fill_all_cores(CpuResult& cpu, uint64_t threads, std::span<const double> times) {
  const double work_all = double(cpu.work_units) * double(threads);
  const double m = median(times);
  cpu.workers = threads;
  cpu.multi_elapsed = m;
  cpu.multi_rate = work_all / std::max(m, kTimeFloorSeconds) / 1e6;
  // No floor on this divisor: a zero all-core median gives a non-finite
  // speed-up, which the documents write as null.
  cpu.speedup = cpu.single_best * double(threads) / m;
  cpu.multi_spread_percent = time_spread_percent(times);
  cpu.multi_samples = rates_mwork(work_all, times);
}

CpuResult measure_single_core(const CpuBurstConfig& config) {
  const uint64_t n = calibrate_work_blocks(config.target_seconds);
  keep_alive(run_work_blocks(n / 2));
  std::vector<double> times;
  times.reserve(config.timed_runs);
  for (int run = 0; run < config.timed_runs; ++run) {
    const auto t0 = Clock::now();
    const uint64_t checksum = run_work_blocks(n);
    times.push_back(seconds_since(t0));
    keep_alive(checksum);
  }
  CpuResult cpu;
  fill_single_core(cpu, n, times);
  return cpu;
}

std::optional<std::string> measure_all_cores(CpuResult& cpu, unsigned threads, const CpuBurstConfig& config) {
  threads = std::max(threads, 1u);
  std::vector<std::thread> pool;
  pool.reserve(threads);
  std::vector<uint64_t> checksums(threads);
  std::vector<double> times;
  times.reserve(config.timed_runs);
  for (int run = 0; run < config.timed_runs; ++run) {
    const auto t0 = Clock::now();
    std::optional<std::string> failure = run_work_on_threads(cpu.blocks, checksums, pool);
    // The time includes starting and joining the threads, not just the kernel.
    times.push_back(seconds_since(t0));
    if (failure) return failure;
    keep_alive(checksums.data());
  }
  fill_all_cores(cpu, threads, times);
  return std::nullopt;
}

std::string single_core_detail(const CpuResult& cpu) { return fmt::format("{:.1f} Mwork/s", cpu.single_rate); }

std::string all_cores_detail(const CpuResult& cpu) {
  return fmt::format("{:.0f} Mwork/s on {} threads, {:.2f}x", cpu.multi_rate, cpu.workers, cpu.speedup);
}

}  // namespace hv
