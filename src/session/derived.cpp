#include "session/derived.h"

#include <algorithm>
#include <array>

#include "core/text.h"

namespace hv {
namespace {

struct ModelSize {
  const char* name;
  double weights_gb;
};

// The table's own weights; they are not the sizes the modeled test set uses.
constexpr std::array<ModelSize, 6> kModelSizes = {{
    {"1B, 4-bit", 0.55},
    {"3B, 4-bit", 1.65},
    {"8B, 4-bit", 4.4},
    {"8B, fp16", 16.0},
    {"32B, 4-bit", 17.6},
    {"70B, 4-bit", 38.5},
}};

// Share of the VRAM that weights may take; the rest holds the KV cache and
// the runtime.
constexpr double kUsableVramShare = 0.9;

}  // namespace

double cpu_drift_percent(const CpuResult& cpu) {
  const std::vector<double>& samples = cpu.single_samples;
  if (samples.size() < 3 || !(samples.front() > 0)) return 0.0;
  return (samples.front() - samples.back()) / samples.front() * 100.0;
}

double cpu_scaling_percent(const CpuResult& cpu) {
  return cpu.speedup / double(std::max<uint64_t>(cpu.workers, 1)) * 100.0;
}

double fp16_to_fp32_ratio(const GpuResult& gpu) { return gpu.fp16.sustained / std::max(gpu.fp32.sustained, 1e-9); }

bool disk_note_applies(const DiskResult& disk, std::string_view system_temp_dir) {
  return !iequals_ascii(disk.dir, system_temp_dir);
}

std::vector<ModelFit> model_fit_table(double copy_gbs, uint32_t vram_gb) {
  std::vector<ModelFit> rows;
  if (!(copy_gbs > 0)) return rows;
  for (const ModelSize& m : kModelSizes) {
    ModelFit row{m.name, m.weights_gb, 0.0, FitState::Unknown};
    if (vram_gb != 0) row.fit = double(vram_gb) * kUsableVramShare >= m.weights_gb ? FitState::Fits : FitState::NoFit;
    if (row.fit != FitState::NoFit) row.tokens_per_second = copy_gbs * kDecodeEfficiency / m.weights_gb;
    rows.push_back(row);
  }
  return rows;
}

SectionState section_state(const RunReport& r, Section s) {
  if (!r.sections.contains(s)) return SectionState::NotRun;
  if (r.measured.contains(s) || !r.stopped) return SectionState::Measured;
  for (size_t i = 0; i < kRunTaskCount; ++i) {
    const TaskId t = task_from_index(i);
    if (section_of(t) == s && !task_stopped(r, t)) return SectionState::Partial;
  }
  return SectionState::Stopped;
}

bool task_stopped(const RunReport& r, TaskId task) {
  return std::find(r.stopped_tasks.begin(), r.stopped_tasks.end(), task) != r.stopped_tasks.end();
}

bool fps_scene_stopped(const RunReport& r, std::string_view name, uint32_t width, uint32_t height) {
  if (!r.fps || section_state(r, Section::Fps) != SectionState::Partial) return false;
  auto here = [&](const auto& s) { return s.name == name && s.width == width && s.height == height; };
  return std::none_of(r.fps->scenes.begin(), r.fps->scenes.end(), here) &&
         std::none_of(r.fps->unavailable_scenes.begin(), r.fps->unavailable_scenes.end(), here);
}

std::string not_measured_text(const RunReport& r) {
  std::vector<std::string> parts;
  for (size_t i = 0; i < kSectionCount; ++i) {
    const Section s = section_from_index(i);
    const SectionState state = section_state(r, s);
    if (state == SectionState::Stopped) parts.emplace_back(section_name(s));
    if (state != SectionState::Partial) continue;
    const size_t before = parts.size();
    for (TaskId t : r.stopped_tasks) {
      if (section_of(t) == s) parts.emplace_back(task_label(t));
    }
    if (parts.size() == before) parts.emplace_back("FPS scenes marked stopped");
  }
  return join(parts, ", ");
}

}  // namespace hv
