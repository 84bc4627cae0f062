#pragma once
// Single-core and all-core work rates (tasks 1 and 2), the worker threads that
// the all-core and sustained measurements share, and their task texts.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench/cpu/cpu_config.h"
#include "core/run_report.h"

namespace hv {

// Starts one thread per checksum slot, each placed as that worker of the
// machine's processors (`place_worker_thread`) and running the kernel for
// `blocks` blocks, and joins them in start order. `pool` is the caller's so that no
// allocation of ours lands inside a timed window. When a thread cannot be
// started, the ones already running are joined and the reason is returned.
std::optional<std::string> run_work_on_threads(uint64_t blocks, std::span<uint64_t> checksums,
                                               std::vector<std::thread>& pool);

// Figures of the single-core runs: rates, median time, spread, block counts.
void fill_single_core(CpuResult& cpu, uint64_t blocks, std::span<const double> times);
// Figures of the all-core runs; the single-core figures must be filled.
void fill_all_cores(CpuResult& cpu, uint64_t threads, std::span<const double> times);

// Calibration, half-length warm-up and the timed single-thread runs.
CpuResult measure_single_core(const CpuBurstConfig& config);
// The timed all-core runs with `threads` workers and the single-core block
// count; the reason when a worker thread could not be started.
std::optional<std::string> measure_all_cores(CpuResult& cpu, unsigned threads, const CpuBurstConfig& config);

std::string single_core_detail(const CpuResult& cpu);
std::string all_cores_detail(const CpuResult& cpu);

}  // namespace hv
