#pragma once
// Figures that both front ends derive from a finished run. They live here
// once, so that the terminal report and the window cannot disagree on them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_report.h"

namespace hv {

// Per cent by which the last single-core pass was slower than the first; 0
// unless there are at least three passes and the first is above 0.
double cpu_drift_percent(const CpuResult& cpu);

// A drift from this many per cent up is worth telling the user about.
inline constexpr double kDriftNoticePercent = 3.0;

// Speed-up per worker thread in per cent; no workers count as one.
double cpu_scaling_percent(const CpuResult& cpu);

// Sustained FP16 over sustained FP32 GFLOP/s, the FP32 rate floored at 1e-9.
double fp16_to_fp32_ratio(const GpuResult& gpu);

// True when the disk tests ran somewhere other than the system temporary
// folder. The names count as the same folder when they have the same length
// and differ at most in ASCII letter case.
bool disk_note_applies(const DiskResult& disk, std::string_view system_temp_dir);

// How far a run got with a section: measured to its end (a section that
// failed to measure counts), partly measured before a stop (its finished
// tasks keep their figures), stopped before any of its tasks finished, or
// left out of the run (--only, --skip).
enum class SectionState { Measured, Partial, Stopped, NotRun };
SectionState section_state(const RunReport& report, Section section);

// The stop kept this task from finishing.
bool task_stopped(const RunReport& report, TaskId task);

// A scene of a partly measured FPS section that the stop kept from being
// timed at this resolution: neither timed nor unavailable.
bool fps_scene_stopped(const RunReport& report, std::string_view name, uint32_t width, uint32_t height);

// What a stopped run did not measure, in run order, joined with ", ": the
// name of each section stopped whole ("gpu"), the labels of the stopped
// tasks of a partly measured one ("Disk random 4K"), "FPS scenes marked
// stopped" for an FPS section stopped between resolutions. Empty when the
// stop came after every section.
std::string not_measured_text(const RunReport& report);

enum class FitState { NoFit, Fits, Unknown };

struct ModelFit {
  std::string name;
  double weights_gb = 0;
  double tokens_per_second = 0;  // 0 when the model does not fit
  FitState fit = FitState::Unknown;
};

// Decode rate and fits-in-VRAM verdict for six model sizes, in table order,
// from the GPU copy bandwidth (GB/s) and the VRAM size (whole GiB, 0 =
// unknown, which keeps every rate). Empty when the bandwidth is not above 0.
std::vector<ModelFit> model_fit_table(double copy_gbs, uint32_t vram_gb);

}  // namespace hv
