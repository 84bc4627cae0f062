#include "ui/results.h"

#include <fmt/format.h>

#include "compare/comparison_output.h"
#include "core/fps_scenes.h"
#include "core/no_vulkan.h"
#include "core/shared_processor.h"
#include "session/derived.h"
#include "ui/figure_view.h"

namespace hv {
namespace {

using namespace result_item;

// Fixed text that does not read the report. The counts and resolutions in it are typed by hand, so
// they must be changed together with the scenes they describe.
constexpr std::string_view kFpsNote =
    "Test set 4: six offscreen Vulkan scenes draw real frames with no vsync at three resolutions. The harder 2.0 "
    "workloads use 256,000 instanced cubes, 320 blended full-screen layers, 12,288 cubes under 32 lights, 600,000 "
    "particles, and optional hardware-ray-traced reflections and shadows over 96,002 triangles. Draws are split into "
    "many calls so CPU-side command recording is part of the game-like frame time. A scene that cannot run at a "
    "resolution is shown as N/A without stopping the run.";

// A section measured to its end, or partly before a stop (its finished tasks
// keep their figures).
bool has_figures(const RunReport& r, Section s) {
  const SectionState state = section_state(r, s);
  return state == SectionState::Measured || state == SectionState::Partial;
}

// What a section without figures shows in their place.
std::string absent_word(const RunReport& r, Section s) {
  return section_state(r, s) == SectionState::Stopped ? "stopped" : "not run";
}

// The change of each figure against the previous run, by the figure's key.
class Deltas {
 public:
  // The comparison is borrowed and must outlive this object. Null means there is no previous run,
  // and items then pass through unchanged.
  explicit Deltas(const Comparison* c) : comparison_(c) {}

  // Works for any item with delta and delta_role members, here Row and Tile. The item comes in by
  // value and is returned, so a call can wrap an item right inside push_back. The key must equal
  // the comparison's key exactly: a misspelt one raises no error, the change is just missing from
  // the screen.
  template <typename Item>
  Item on(Item item, std::string_view key) const {
    if (!comparison_) return item;
    // A linear search that runs to the end of the list, so if a key occurred twice the last entry
    // would win. Without a match, delta stays empty and the role stays Muted.
    for (const ComparedFigure& f : comparison_->figures) {
      if (f.key != key) continue;
      DeltaText d = delta_text(f);
      item.delta = std::move(d.text);
      item.delta_role = d.role;
    }
    return item;
  }

 private:
  const Comparison* comparison_;
};

// The single-core and all-core rates carry a change against the previous run. Workers, speedup and
// scaling are only part of the second row's text and are not compared.
void cpu_rows(std::vector<ResultItem>& out, const CpuResult& cpu, const Deltas& deltas) {
  out.push_back(deltas.on(Row{"CPU single", fmt::format("{:.1f} Mwork/s", cpu.single_rate)}, "cpu.single_rate"));
  out.push_back(deltas.on(Row{"CPU all cores", fmt::format("{:.0f} Mwork/s on {} threads ({:.2f}x, {:.0f}% scaling)",
                                                           cpu.multi_rate, cpu.workers, cpu.speedup,
                                                           cpu_scaling_percent(cpu))},
                          "cpu.multi_rate"));
  // The drift row appears from the notice threshold upwards, the threshold itself included. Below
  // it the row is left out, so a steady run shows no drift line at all.
  if (const double drift = cpu_drift_percent(cpu); drift >= kDriftNoticePercent) {
    out.push_back(Row{"CPU drift", fmt::format("{:.0f}% slower at the end than the start (heat or load)", drift)});
  }
}

void memory_and_storage(std::vector<ResultItem>& out, const RunReport& r, std::string_view system_temp_dir,
                        const Deltas& deltas) {
  out.push_back(Space{16});
  out.push_back(Heading{"MEMORY & STORAGE"});
  Tiles tiles{{
      deltas.on(Tile{"RAM read", fmt::format("{:.1f} GB/s", r.memory.read.sustained)}, "memory.read"),
      deltas.on(Tile{"RAM write", fmt::format("{:.1f} GB/s", r.memory.write.sustained)}, "memory.write"),
      deltas.on(Tile{"RAM copy", fmt::format("{:.1f} GB/s", r.memory.copy.sustained)}, "memory.copy"),
  }};
  // Sections without figures: no zeros that read as figures.
  if (!has_figures(r, Section::Memory)) tiles.tiles = {{"RAM", absent_word(r, Section::Memory), Role::Muted}};
  if (!has_figures(r, Section::Disk)) {
    tiles.tiles.push_back({"Disk", absent_word(r, Section::Disk), Role::Muted});
  } else if (r.disk) {
    tiles.tiles.push_back(deltas.on(Tile{"Disk write", fmt::format("{:.0f} MB/s", r.disk->write.sustained)}, "disk.write"));
    tiles.tiles.push_back(deltas.on(Tile{"Disk read", fmt::format("{:.0f} MB/s", r.disk->read.sustained)}, "disk.read"));
  } else {
    tiles.tiles.push_back({"Disk", "unavailable", Role::Warning});
  }
  out.push_back(std::move(tiles));
  if (r.disk && disk_note_applies(*r.disk, system_temp_dir)) {
    out.push_back(Space{6});
    out.push_back(Note{fmt::format("Disk measured in {} because the system temp folder was not writable. Write "
                                   "throughput is noisier in a folder an indexer or antivirus watches.",
                                   r.disk->dir)});
  }
}

// Lists one tile per model, with either a decode rate or the memory it needs. The caller comes
// here only with a copy rate above zero, since the table is computed from that rate and the VRAM
// size.
void model_estimates(std::vector<ResultItem>& out, const GpuResult& gpu) {
  out.push_back(Space{16});
  out.push_back(Heading{"LOCAL MODEL ESTIMATES"});
  Tiles tiles;
  bool any_too_big = false;
  for (const ModelFit& model : model_fit_table(gpu.copy.sustained, gpu.vram_gb)) {
    // A model that does not fit shows its weight size instead of a rate. One such model is enough
    // to switch the note below to the wording that explains those sizes.
    if (model.fit == FitState::NoFit) {
      any_too_big = true;
      tiles.tiles.push_back({model.name, fmt::format("needs {:.1f} GB", model.weights_gb), Role::Warning});
    } else {
      tiles.tiles.push_back({model.name, fmt::format("{:.0f} tok/s", model.tokens_per_second)});
    }
  }
  out.push_back(std::move(tiles));
  out.push_back(Space{6});
  out.push_back(Note{any_too_big ? fmt::format("Decode rate at 70% of memory bandwidth. Models needing more than {} "
                                               "GB are shown as their weight size: they do not fit in this card.",
                                               gpu.vram_gb)
                                 : std::string("Approximate decode rate at 70% of memory bandwidth. Real runtimes vary.")});
}

void gpu_section(std::vector<ResultItem>& out, const RunReport& r, const Deltas& deltas) {
  const std::optional<GpuResult>& gpu = r.gpu;
  if (!gpu) {
    out.push_back(Line{"GPU: no Vulkan compute device found."});
    return;
  }
  out.push_back(Heading{"GPU (VULKAN)"});
  out.push_back(Row{"VRAM", fmt::format("{} GB", gpu->vram_gb)});
  out.push_back(deltas.on(Row{"FP32", fmt::format("{:.0f} GFLOP/s", gpu->fp32.sustained)}, "gpu.fp32"));
  // The zeros a device that ended left behind are not figures: they say why.
  const std::optional<std::string>& ended = gpu->device_failure_reason;
  std::string fp16 = "not supported by this device";
  if (gpu->fp16.sustained > 0) {
    fp16 = fmt::format("{:.0f} GFLOP/s ({:.1f}x FP32)", gpu->fp16.sustained, fp16_to_fp32_ratio(*gpu));
  } else if (ended && gpu->has_f16) {
    fp16 = "N/A: " + *ended;
  } else if (task_stopped(r, TaskId::GpuFp16)) {
    fp16 = "stopped";
  }
  out.push_back(deltas.on(Row{"FP16", fp16}, "gpu.fp16"));
  if (gpu->matmul.sustained > 0) {
    out.push_back(deltas.on(Row{"Matmul", fmt::format("{:.0f} GFLOP/s", gpu->matmul.sustained)}, "gpu.matmul"));
  } else if (ended) {
    out.push_back(Row{"Matmul", "N/A: " + *ended});
  }
  if (gpu->copy.sustained > 0) {
    out.push_back(deltas.on(Row{"Copy", fmt::format("{:.0f} GB/s", gpu->copy.sustained)}, "gpu.copy"));
    model_estimates(out, *gpu);
  } else if (ended) {
    out.push_back(Row{"Copy", "N/A: " + *ended});
  }
}

void fps_section(std::vector<ResultItem>& out, const RunReport& r, const Deltas& deltas) {
  const FpsResult& fps = *r.fps;
  out.push_back(Space{16});
  out.push_back(Heading{"RENDERED FPS (1080p / 1440p / 4K)"});
  for (const FpsResolutionName& res : kFpsResolutions) {
    out.push_back(Line{fmt::format("{}  {}x{}", res.label, res.width, res.height)});
    Tiles tiles;
    for (const FpsScene& s : fps.scenes) {
      if (s.width != res.width || s.height != res.height) continue;
      tiles.tiles.push_back(deltas.on(Tile{s.name, fmt::format("{:.0f} fps \u00b7 {:.0f} 1% low", s.avg, s.low1)},
                                      fmt::format("fps.{} {}.avg", s.name, s.resolution)));
    }
    for (const UnavailableScene& s : fps.unavailable_scenes) {
      if (s.width != res.width || s.height != res.height) continue;
      tiles.tiles.push_back({s.name, "N/A", Role::Muted});
    }
    for (const FpsSceneName& scene : kFpsScenes) {
      if (fps_scene_stopped(r, scene.name, res.width, res.height)) {
        tiles.tiles.push_back({std::string(scene.name), "stopped", Role::Muted});
      }
    }
    out.push_back(std::move(tiles));
    out.push_back(Space{4});
  }
  out.push_back(Space{6});
  out.push_back(Note{std::string(kFpsNote)});
}

}  // namespace

std::string band_text(double band_percent) {
  return band_percent >= 10 ? fmt::format("\u00b1{:.0f} %", band_percent) : fmt::format("\u00b1{:.1f} %", band_percent);
}

DeltaText delta_text(const ComparedFigure& f) {
  if (!f.change_percent) return {};
  const std::string change = change_text(*f.change_percent);
  switch (f.verdict) {
    case Verdict::better: return {change + " better", Role::Good};
    case Verdict::worse: return {change + " worse", Role::Error};
    case Verdict::within_noise: return {fmt::format("{} within noise ({})", change, band_text(f.band_percent)), Role::Muted};
    case Verdict::not_comparable: break;
  }
  return {};
}

std::vector<ResultItem> results_block(const RunReport& report, std::string_view system_temp_dir,
                                      const Comparison* against_previous, bool no_vulkan) {
  const Deltas deltas(against_previous);
  std::vector<ResultItem> out;
  out.push_back(Space{18});
  // Above the figures it concerns, in the terminal's words.
  for (const SharedProcessor& reading : report.shared_processor) {
    out.push_back(Note{shared_processor_line(reading)});
    out.push_back(Space{6});
  }
  if (has_figures(report, Section::Cpu)) {
    cpu_rows(out, report.cpu, deltas);
  } else {
    out.push_back(Row{"CPU", absent_word(report, Section::Cpu)});
  }
  memory_and_storage(out, report, system_temp_dir, deltas);
  out.push_back(Space{16});
  if (has_figures(report, Section::Gpu)) {
    if (!report.gpu && no_vulkan) {
      out.push_back(Line{fmt::format("GPU: {}.", kNoVulkanDriverText)});
    } else {
      gpu_section(out, report, deltas);
    }
  } else {
    out.push_back(Line{fmt::format("GPU: {}.", absent_word(report, Section::Gpu))});
  }
  if (report.fps && no_vulkan && report.fps->scenes.empty() && !report.fps->sustained) {
    out.push_back(Space{16});
    out.push_back(Line{fmt::format("FPS: {}.", kNoVulkanDriverText)});
  } else if (report.fps) {
    fps_section(out, report, deltas);
  }
  out.push_back(Space{16});
  if (against_previous) {
    out.push_back(Note{fmt::format("Changes are against the previous run on this machine ({}); \"within noise\" "
                                   "means inside the spread of the two runs' own passes.",
                                   kept_run_local_time(against_previous->old_source))});
  }
  out.push_back(Note{fmt::format("Finished in {:.1f} s", report.seconds)});
  return out;
}

}  // namespace hv
