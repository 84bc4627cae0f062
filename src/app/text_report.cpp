#include "app/text_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "core/fps_scenes.h"
#include "core/no_vulkan.h"
#include "core/shared_processor.h"
#include "core/text.h"
#include "facts/report_texts.h"
#include "session/derived.h"

namespace hv {
namespace {

using Lines = std::vector<std::string>;

// Keeps a missing figure from reading as zero: 12.34 gives "12.3", no value gives "N/A".
std::string one_decimal_or_na(const std::optional<double>& v) {
  return v ? fmt::format("{:.1f}", *v) : std::string("N/A");
}

// An empty reason (no measurement was even attempted) reads as the fallback,
// never as a bare "N/A: ".
std::string reason_or(const std::optional<std::string>& reason, std::string_view fallback) {
  return reason && !reason->empty() ? *reason : std::string(fallback);
}

// The widths 34 and 12 are repeated in the heading that llm_lines writes, so the two have to
// change together. A longer label is not cut; it pushes the rest of its row to the right.
std::string llm_row(std::string_view label, const std::string& value, const std::string& derivation) {
  return fmt::format("{:<34} {:>12}  {}", label, value, derivation);
}

std::string cache_size_label(uint64_t bytes) {
  // The switch to MiB comes at exactly 1 MiB: 32768 gives "32 KiB" and 1048576 gives "1 MiB". The
  // division drops the remainder, so 1572864 bytes also read "1 MiB".
  if (bytes <= 1'048'575) return fmt::format("{} KiB", bytes / 1024);
  return fmt::format("{} MiB", bytes / 1'048'576);
}

void machine_lines(Lines& out, const MachineFacts& f) {
  out.push_back(fmt::format("{} / {} {} / {}", f.chip, f.os, f.os_version, f.gpu_name));
  out.push_back("Memory       " + memory_summary(f));
  // Optional facts lose their whole line when empty, so no label stands without a value and the
  // number of lines varies between machines.
  if (!f.context_note.empty()) out.push_back("Context      " + f.context_note);
  if (std::string board = board_summary(f); !board.empty()) out.push_back("Board        " + board);
  if (!f.ssd_model.empty()) out.push_back("SSD          " + f.ssd_model);
  if (std::string clocks = clock_summary(f.cpu_max_mhz, f.cpu_boot_mhz); !clocks.empty()) {
    out.push_back("CPU clocks   " + clocks);
  }
  out.push_back("Environment  " + environment_summary(f));
}

void cpu_lines(Lines& out, const CpuResult& cpu) {
  out.push_back(fmt::format("CPU single   {:.1f} Mwork/s", cpu.single_rate));
  out.push_back(fmt::format("CPU all      {:.0f} Mwork/s on {} cores ({:.2f}x, {:.0f}% scaling)", cpu.multi_rate,
                            cpu.workers, cpu.speedup, cpu_scaling_percent(cpu)));
  // A drift equal to the threshold is reported; anything below it is left out.
  if (double drift = cpu_drift_percent(cpu); drift >= kDriftNoticePercent) {
    out.push_back(fmt::format("Drift        CPU {:.0f}% slower at the end than the start (heat or background load)",
                              drift));
  }
}

void memory_lines(Lines& out, const MemoryResult& m) {
  // The trailing blank in "RAM read " makes it as long as "RAM write". With the four spaces that
  // follow, the figures start at column 13, the label width that not_run_line pads to.
  out.push_back(fmt::format("{}    {:.1f} GB/s sustained (peak {:.1f})", "RAM read ", m.read.sustained, m.read.peak));
  out.push_back(fmt::format("{}    {:.1f} GB/s sustained (peak {:.1f})", "RAM write", m.write.sustained, m.write.peak));
  out.push_back(fmt::format("RAM copy     {:.1f} GB/s sustained (peak {:.1f}, read + write)", m.copy.sustained,
                            m.copy.peak));
}

void cache_latency_lines(Lines& out, const CacheLatency& c) {
  // report_lines calls this without asking whether the points were measured, so the empty list is
  // the test. It comes before the heading, which would otherwise stand alone.
  if (c.points.empty()) return;
  out.emplace_back();
  out.emplace_back("Cache latency, test set 4 (random pointer chase, one dependent load)");
  for (const CachePoint& p : c.points) {
    out.push_back(fmt::format("Cache {:<9} {:.2f} ns per random load", cache_size_label(p.bytes), p.latency_ns));
  }
}

void llm_lines(Lines& out, const LlmEstimate& llm) {
  // Shared by two rows. fmt::runtime moves the format check to run time, so an edit must keep a
  // single floating-point placeholder or formatting throws. The text reads as a division: 800
  // GFLOP/s / 16 gives 50 tok/s.
  constexpr std::string_view kGemm = "FP16 GEMM {:.1f} GFLOP/s / 16 GFLOP/token";
  out.emplace_back();
  out.emplace_back("LLM, test set 5 (modeled, not measured inference)");
  out.push_back(fmt::format("{:<34} {:>12}  How it was derived", "Metric", "tok/s"));

  // The rate and its derivation come from separate optionals. The rate arrives already computed;
  // this row only prints it and states where it came from or why it is absent.
  out.push_back(llm_row("Prefill 8B, 4096-token prompt", one_decimal_or_na(llm.llmPrefillToks),
                        llm.llmPrefillGflops ? fmt::format(fmt::runtime(kGemm), *llm.llmPrefillGflops)
                                             : "N/A: " + reason_or(llm.llmPrefillUnavailableReason, "FP16 GEMM unavailable")));

  auto short_prompt = std::find_if(llm.llmPrefillShapes.begin(), llm.llmPrefillShapes.end(),
                                   [](const PrefillShape& s) { return s.promptTokens == 512; });
  // A list without a 512-token shape drops the row, while a shape without figures keeps it and
  // reads N/A.
  if (short_prompt != llm.llmPrefillShapes.end()) {
    out.push_back(llm_row("Prefill 8B, 512-token prompt", one_decimal_or_na(short_prompt->prefillToks),
                          short_prompt->gemmGflops ? fmt::format(fmt::runtime(kGemm), *short_prompt->gemmGflops)
                                                   : std::string("N/A: FP16 GEMM unavailable")));
  }

  const bool have_bandwidth = llm.llmDecodeBandwidthGBs.has_value();
  std::string decode8 =
      have_bandwidth && llm.llmDecodeBufferBytes
          ? fmt::format("0.7 x {:.1f} GB/s read ({:.1f} GB buffer) / 4.8 GB", *llm.llmDecodeBandwidthGBs,
                        double(*llm.llmDecodeBufferBytes) / 1e9)
          : "N/A: " + reason_or(llm.llmDecodeUnavailableReason, "device read bandwidth unavailable");
  out.push_back(llm_row("Decode 8B Q4", one_decimal_or_na(llm.llmDecodeToks8B), decode8));

  std::string decode70;
  // The bandwidth is tested first, because without it a missing 70B figure says nothing about
  // VRAM. Only when the bandwidth is known and the figure is still absent is the lack put down to
  // memory. With 100 GB/s the formula gives 70 / 42, about 1.7 tok/s.
  if (!have_bandwidth) {
    decode70 = "N/A: device read bandwidth unavailable";
  } else if (llm.llmDecodeToks70B) {
    decode70 = fmt::format("0.7 x {:.1f} GB/s read / 42 GB", *llm.llmDecodeBandwidthGBs);
  } else {
    decode70 = "N/A: 42 GB weights + KV-cache allowance do not fit this VRAM";
  }
  out.push_back(llm_row("Decode 70B Q4", one_decimal_or_na(llm.llmDecodeToks70B), decode70));
  out.push_back("Formula: " + llm.llmFormula);
}

void disk_lines(Lines& out, const std::optional<DiskResult>& disk, std::string_view system_temp_dir) {
  // The section ran but gave no result. A disk section that was not selected never gets here, as
  // report_lines writes its line instead.
  if (!disk) {
    out.emplace_back("Disk         unavailable (could not use the temp directory)");
    return;
  }
  out.push_back(fmt::format("Disk write   {:.0f} MB/s ({} MiB file, cache bypassed)", disk->write.sustained,
                            disk->file_mb));
  out.push_back(fmt::format("Disk read    {:.0f} MB/s ({} MiB file, cache bypassed)", disk->read.sustained,
                            disk->file_mb));
  if (disk_note_applies(*disk, system_temp_dir)) {
    out.push_back(fmt::format("Disk note    measured in {} (the system temp folder was not writable; write "
                              "throughput is noisier in a folder that an indexer or antivirus watches)",
                              disk->dir));
  }
}

void model_fit_lines(Lines& out, const GpuResult& gpu) {
  const std::vector<ModelFit> rows = model_fit_table(gpu.copy.sustained, gpu.vram_gb);
  // Points into `rows`, so that list must stay alive and unchanged until the estimate is written.
  const ModelFit* best = nullptr;
  std::vector<std::string> too_big;
  for (const ModelFit& row : rows) {
    // Picks the heaviest model that fits: of 4.8 and 9.0 GB it takes 9.0. On equal weights the
    // later row wins.
    if (row.fit == FitState::Fits && (!best || row.weights_gb >= best->weights_gb)) best = &row;
    if (row.fit == FitState::NoFit) too_big.push_back(fmt::format("{} ({:.1f} GB)", row.name, row.weights_gb));
  }
  // Stays null when no model fits, and then only the limit line can appear.
  if (best) {
    out.push_back(fmt::format("LLM estimate {:.0f} tok/s on {} ({:.1f} GB of weights)", best->tokens_per_second,
                              best->name, best->weights_gb));
  }
  if (!too_big.empty()) {
    out.push_back(fmt::format("LLM limit    {} GB of VRAM; does not fit: {}", gpu.vram_gb, join(too_big, ", ")));
  }
}

void gpu_lines(Lines& out, const std::optional<GpuResult>& gpu, const MachineFacts& f, bool fp16_stopped) {
  if (!gpu) {
    const std::string_view why = f.gpu_name.empty()              ? std::string_view("no Vulkan device")
                                 : no_vulkan_device(f.gpu_name) ? kNoVulkanDriverText
                                                                : std::string_view(f.gpu_name);
    out.push_back(fmt::format("GPU          unavailable ({})", why));
    return;
  }
  out.push_back(fmt::format("GPU VRAM     {} GB", gpu->vram_gb));
  out.push_back(fmt::format("GPU FP32     {:.0f} GFLOP/s sustained (peak {:.0f}, spread {:.0f}%)", gpu->fp32.sustained,
                            gpu->fp32.peak, gpu->fp32.spread * 100.0));
  // The zeros a device that ended left behind are not figures: they say why.
  const std::optional<std::string>& ended = gpu->device_failure_reason;
  if (gpu->fp16.sustained > 0) {
    out.push_back(fmt::format("GPU FP16     {:.0f} GFLOP/s sustained (peak {:.0f}, {:.1f}x FP32)", gpu->fp16.sustained,
                              gpu->fp16.peak, fp16_to_fp32_ratio(*gpu)));
  } else if (ended && gpu->has_f16) {
    out.push_back(fmt::format("GPU FP16     N/A ({})", *ended));
  } else if (fp16_stopped) {
    out.emplace_back("GPU FP16     stopped");
  } else {
    out.emplace_back("GPU FP16     N/A (Vulkan shaderFloat16 unavailable on this device)");
  }
  if (gpu->matmul.sustained > 0) {
    out.push_back(fmt::format("GPU matmul   {:.0f} GFLOP/s sustained (peak {:.0f}, tiled fp32 GEMM)",
                              gpu->matmul.sustained, gpu->matmul.peak));
  } else if (ended) {
    out.push_back(fmt::format("GPU matmul   N/A ({})", *ended));
  }
  if (gpu->copy.sustained > 0) {
    out.push_back(fmt::format("GPU copy     {:.0f} GB/s (peak {:.0f}, spread {:.0f}%)", gpu->copy.sustained,
                              gpu->copy.peak, gpu->copy.spread * 100.0));
    model_fit_lines(out, *gpu);
  } else if (ended) {
    out.push_back(fmt::format("GPU copy     N/A ({})", *ended));
  }
}

void fps_lines(Lines& out, const RunReport& r, const MachineFacts& f) {
  const std::optional<FpsResult>& fps = r.fps;
  if (!fps) return;
  out.emplace_back();
  // Every scene failed at every size for want of a device: one line for the
  // cause, not eighteen for its effect.
  if (no_vulkan_device(f.gpu_name) && fps->scenes.empty() && !fps->sustained) {
    out.push_back(fmt::format("FPS          unavailable ({})", kNoVulkanDriverText));
    return;
  }
  out.emplace_back("Rendered FPS, test set 4 (offscreen Vulkan, no vsync)");
  for (const FpsResolutionName& res : kFpsResolutions) {
    out.push_back(fmt::format("{} ({}x{})", res.label, res.width, res.height));
    for (const FpsScene& s : fps->scenes) {
      if (s.width == res.width && s.height == res.height) {
        out.push_back(fmt::format("  {:<14} {:>7.1f} avg / {:>7.1f} 1% low", s.name, s.avg, s.low1));
      }
    }
    for (const UnavailableScene& s : fps->unavailable_scenes) {
      if (s.width == res.width && s.height == res.height) {
        out.push_back(fmt::format("  {:<14} N/A ({})", s.name, s.reason));
      }
    }
    for (const FpsSceneName& scene : kFpsScenes) {
      if (fps_scene_stopped(r, scene.name, res.width, res.height)) {
        out.push_back(fmt::format("  {:<14} stopped", scene.name));
      }
    }
  }
}

// A section without figures has one line in place of them, which would
// read as zeros or as a failure otherwise: "not run" when it was left out,
// "stopped" when the stop came before any of its tasks finished.
void not_run_line(Lines& out, std::string_view label, SectionState state) {
  out.push_back(fmt::format("{:<13}{}", label, state == SectionState::Stopped ? "stopped" : "not run"));
}

// Under the figures of a run that was narrowed or stopped: which sections
// were left out, and which tasks the stop kept from finishing.
void not_run_lines(Lines& out, const RunReport& r) {
  SectionSet left_out = SectionSet::none();
  for (size_t i = 0; i < kSectionCount; ++i) {
    if (!r.sections.contains(section_from_index(i))) left_out.add(section_from_index(i));
  }
  if (left_out.empty() && !r.stopped) return;
  out.emplace_back();
  if (!left_out.empty()) out.push_back(fmt::format("Not run      {} (not selected)", left_out.names()));
  if (!r.stopped) return;
  const std::string missing = not_measured_text(r);
  out.push_back(missing.empty() ? std::string("Stopped      at the end of the run; every section was measured")
                                : fmt::format("Stopped      before the end; not measured: {}", missing));
}

}  // namespace

std::vector<std::string> report_lines(const MachineFacts& facts, const RunReport& report,
                                      std::string_view system_temp_dir) {
  const auto state = [&](Section s) { return section_state(report, s); };
  // A partly measured section shows the figures of its finished tasks.
  const auto ran = [&](Section s) { return state(s) == SectionState::Measured || state(s) == SectionState::Partial; };
  Lines out;
  machine_lines(out, facts);
  if (ran(Section::Cpu)) {
    cpu_lines(out, report.cpu);
  } else {
    not_run_line(out, "CPU", state(Section::Cpu));
  }
  if (ran(Section::Memory)) {
    memory_lines(out, report.memory);
  } else {
    not_run_line(out, "RAM", state(Section::Memory));
  }
  cache_latency_lines(out, report.expanded.cache_latency);
  if (ran(Section::Llm)) {
    if (no_vulkan_device(facts.gpu_name) && !report.expanded.llm.llmPrefillToks &&
        !report.expanded.llm.llmDecodeToks8B) {
      // Modeled from GPU figures that could not be measured.
      out.emplace_back();
      out.push_back(fmt::format("LLM          unavailable ({})", kNoVulkanDriverText));
    } else {
      llm_lines(out, report.expanded.llm);
    }
  } else {
    out.emplace_back();
    not_run_line(out, "LLM", state(Section::Llm));
  }
  if (ran(Section::Disk)) {
    disk_lines(out, report.disk, system_temp_dir);
  } else {
    not_run_line(out, "Disk", state(Section::Disk));
  }
  if (ran(Section::Gpu)) {
    gpu_lines(out, report.gpu, facts, task_stopped(report, TaskId::GpuFp16));
  } else {
    not_run_line(out, "GPU", state(Section::Gpu));
  }
  fps_lines(out, report, facts);
  not_run_lines(out, report);
  return out;
}

std::string text_report(const MachineFacts& facts, const RunReport& report, std::string_view system_temp_dir,
                        std::string_view sitting_line) {
  std::string text = "\n";
  text += join(report_lines(facts, report, system_temp_dir), "\n");
  text += "\n\n";
  text += fmt::format("finished in {:.1f} s\n", report.seconds);
  if (!sitting_line.empty()) text += std::string(sitting_line) + "\n";
  for (const SharedProcessor& reading : report.shared_processor) text += shared_processor_line(reading) + "\n";
  return text;
}

}  // namespace hv
