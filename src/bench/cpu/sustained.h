#pragma once
// The sustained all-core test: every processor runs the work kernel in
// windows of about five seconds; the figures are the sustained rate and how
// far the slowest window fell below the fastest.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "bench/cpu/cpu_config.h"
#include "core/progress.h"
#include "core/run_report.h"

namespace hv {

struct SustainedWindows {
  double cpu_multi = 0;              // Mwork/s over the recorded windows
  double cpu_stability_percent = 0;  // slowest / fastest window * 100
  KernelStat window_stat;            // spread measured against the fastest window
};

// Figures of the recorded windows. The median is the entry at count / 2 of the
// sorted rates (not the mean of two middle entries); NaN rates are ignored by
// the peak and the low.
SustainedWindows sustained_windows(std::span<const double> rates, double total_work, double total_seconds);

struct SustainedOutcome {
  SustainedSummary summary;  // without the FPS fields
  KernelStat window_stat;
  std::string output_hash;
  std::optional<std::string> failure;  // a worker thread could not be started
};

// With `progress`, each window ends with a step of the sustained task, after
// its worker threads are joined and its time is taken.
SustainedOutcome measure_cpu_sustained(uint64_t h, unsigned threads, const CpuSustainedConfig& config,
                                       const ProgressReporter* progress = nullptr);

// The FPS fields of the summary: the sustained scene when the FPS section has
// one, else "Instancing", 0 and 0.
void apply_sustained_fps(SustainedSummary& summary, const std::optional<FpsResult>& fps);

std::string sustained_detail(const SustainedSummary& summary);

}  // namespace hv
