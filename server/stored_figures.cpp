#include "server/stored_figures.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "core/fps_scenes.h"

namespace hv::server {
namespace {

// A figure of zero or below is one the run did not measure, as in a run
// document.
std::optional<double> measured(std::optional<double> v) {
  if (!v || !std::isfinite(*v) || *v <= 0) return std::nullopt;
  return v;
}

// A count read from a stored document, which may be out of range or not a
// whole number; converting such a double directly would be undefined.
unsigned long long whole(std::optional<double> v) {
  if (!v || !(*v > 0)) return 0;
  if (*v >= 1.8e19) return 18'000'000'000'000'000'000ull;
  return static_cast<unsigned long long>(*v);
}

std::string size_label(double bytes) {
  const unsigned long long b = whole(bytes);
  if (b <= 1048575) return fmt::format("{} KiB", b / 1024);
  return fmt::format("{} MiB", b / 1048576);
}

std::string bytes_key(std::optional<double> bytes) {
  return fmt::format("{}", whole(bytes));
}

class Figures {
 public:
  explicit Figures(const RunView& run) {
    for (const RunView::KernelStat& k : run.kernelStats) {
      if (k.spreadPercent && *k.spreadPercent > 0) spreads_.emplace(k.name, *k.spreadPercent);
    }
  }

  double spread(std::string_view kernel) const {
    auto it = spreads_.find(std::string(kernel));
    return it == spreads_.end() ? 0.0 : it->second;
  }

  void add(std::string group, std::string key, std::string label, std::string unit, Better better, FigureKind kind,
           std::optional<double> value, double spread_percent, std::string_view unavailable = "not measured") {
    Figure f{std::move(group), std::move(key), std::move(label), std::move(unit), better, kind,
             measured(value), "", spread_percent};
    if (!f.value) f.unavailable = unavailable.empty() ? "not measured" : std::string(unavailable);
    out.figures.push_back(std::move(f));
  }

  RunFigures out;

 private:
  std::map<std::string, double> spreads_;
};

void headline(const RunView& r, Figures& f) {
  f.add("CPU", "cpu.single_rate", "CPU single", "Mwork/s", Better::higher, FigureKind::cpu, r.score("cpuSingle"),
        f.spread("cpuSingle"));
  f.add("CPU", "cpu.multi_rate", "CPU all", "Mwork/s", Better::higher, FigureKind::cpu, r.score("cpuMulti"),
        f.spread("cpuMulti"));
  const struct {
    const char* name;
    const char* score;
    const char* kernel;
  } memory[] = {{"read", "ramRead", "memoryRead"}, {"write", "ramWrite", "memoryWrite"}, {"copy", "ramCopy", "memoryCopy"}};
  for (const auto& m : memory) {
    f.add("Memory", fmt::format("memory.{}", m.name), fmt::format("RAM {}", m.name), "GB/s", Better::higher,
          FigureKind::memory, r.score(m.score), f.spread(m.kernel));
  }
  for (const RunView::Point& p : r.sweep) {
    f.add("Cache latency", "cache_latency." + bytes_key(p.x), "Cache " + size_label(p.x.value_or(0)), "ns",
          Better::lower, FigureKind::latency, p.y, 0);
  }
}

void disk(const RunView& r, Figures& f) {
  const std::string_view why = r.diskSection ? "not measured" : "disk unavailable";
  auto value = [&](std::optional<double> v) { return r.diskSection ? v : std::nullopt; };
  // The upload's disk write is the sustained write below, not the burst
  // write of a run document, which it does not carry.
  f.add("Disk", "disk.read", "Disk read", "MB/s", Better::higher, FigureKind::disk, value(r.score("diskRead")), 0,
        why);
  const double random = f.spread("diskRandom4k");
  const struct {
    const char* member;
    const char* label;
    const char* unit;
    std::optional<double> value;
    double spread;
  } rows[] = {
      {"read_q1_iops", "Random 4K read QD1", "IOPS", r.readQ1Iops, random},
      {"write_q1_iops", "Random 4K write QD1", "IOPS", r.writeQ1Iops, random},
      {"read_q32_iops", "Random 4K read QD32", "IOPS", r.readQ32Iops, random},
      {"write_q32_iops", "Random 4K write QD32", "IOPS", r.writeQ32Iops, random},
      {"mixed70_read30_write_mbs", "Mixed 70/30", "MB/s", r.mixed70Read30WriteMBs, random},
      {"sequential_write_mbs", "Sustained write", "MB/s", r.score("diskSequentialWriteMBs"),
       f.spread("diskSequential")},
  };
  for (const auto& row : rows) {
    f.add("Disk", fmt::format("disk_extended.{}", row.member), row.label, row.unit, Better::higher, FigureKind::disk,
          value(row.value), row.spread, why);
  }
}

void gpu(const RunView& r, Figures& f) {
  // The upload says "no Vulkan compute device" by leaving out the GPU's
  // memory. Its host transfer and texture fill are those of the transfer
  // test, below; the GPU section's own are not uploaded.
  const bool present = r.gpuMemory.has_value();
  const std::string_view why = present ? "not measured" : "GPU unavailable";
  auto value = [&](std::optional<double> v) { return present ? v : std::nullopt; };
  const struct {
    const char* member;
    const char* label;
    const char* unit;
    const char* score;
    const char* kernel;
  } rows[] = {
      {"fp32", "GPU FP32", "GFLOP/s", "fp32", "gpuFp32"},
      {"fp16", "GPU FP16", "GFLOP/s", "fp16", "gpuFp16"},
      {"matmul", "GPU matmul", "GFLOP/s", "matmul", "gpuMatmul"},
      {"copy", "GPU copy", "GB/s", "gpuCopy", "gpuCopy"},
  };
  for (const auto& row : rows) {
    const bool fp16 = std::string_view(row.member) == "fp16";
    f.add("GPU", fmt::format("gpu.{}", row.member), row.label, row.unit, Better::higher, FigureKind::gpu,
          value(r.score(row.score)), f.spread(row.kernel), fp16 && present ? "FP16 unavailable" : why);
  }
  f.add("GPU", "gpu_transfer.bandwidth_gbs", "GPU transfer", "GB/s", Better::higher, FigureKind::gpu,
        value(r.transferGBs), 0, why);
}

void llm(const RunView& r, Figures& f) {
  const RunView::Llm& l = r.llm;
  f.add("LLM", "llm.prefill_4096", "Prefill 8B, 4096-token prompt", "tok/s", Better::higher, FigureKind::model,
        l.prefillToks, 0, l.prefillUnavailableReason);
  f.add("LLM", "llm.decode_8b", "Decode 8B Q4", "tok/s", Better::higher, FigureKind::model, l.decodeToks8B, 0,
        l.decodeUnavailableReason);
  f.add("LLM", "llm.decode_70b", "Decode 70B Q4", "tok/s", Better::higher, FigureKind::model, l.decodeToks70B, 0,
        l.decodeUnavailableReason);
}

// Scenes by their name and resolution as the run document names them; the
// resolution's label comes from its size, which is what the upload carries.
void fps(const RunView& r, Figures& f) {
  std::set<std::string> seen;
  for (const RunView::FpsScene& s : r.fpsScenes) {
    const auto res = std::find_if(kFpsResolutions.begin(), kFpsResolutions.end(), [&](const FpsResolutionName& n) {
      return s.width == double(n.width) && s.height == double(n.height);
    });
    const std::string label = res != kFpsResolutions.end()
                                  ? std::string(res->label)
                                  : fmt::format("{:.0f}x{:.0f}", s.width.value_or(0), s.height.value_or(0));
    const std::string name = s.name + " " + label;
    // The first entry of a scene and size is the one that counts, as on the run page.
    if (!seen.insert(name).second) continue;
    const double spread = f.spread(fmt::format("fps{}{}", s.name, label));
    f.add("Rendered FPS", "fps." + name + ".avg", name + " avg", "fps", Better::higher, FigureKind::fps, s.avg, spread);
    f.add("Rendered FPS", "fps." + name + ".low1", name + " 1% low", "fps", Better::higher, FigureKind::fps, s.low1,
          spread);
    f.add("Rendered FPS", "fps." + name + ".p99", name + " p99 frame", "ms", Better::lower, FigureKind::fps,
          s.p99FrameTimeMs, spread);
  }
  // A scene that could not run at a size is listed among the unavailable tests.
  for (const FpsSceneName& scene : kFpsScenes) {
    for (const FpsResolutionName& res : kFpsResolutions) {
      const std::string name = fmt::format("{} {}", scene.name, res.label);
      if (seen.count(name)) continue;
      const std::string test = fmt::format("{}{}Avg", scene.payload_prefix, res.label);
      for (const RunView::UnavailableTest& u : r.unavailableTests) {
        if (u.test != test) continue;
        seen.insert(name);
        f.add("Rendered FPS", "fps." + name + ".avg", name + " avg", "fps", Better::higher, FigureKind::fps,
              std::nullopt, 0, u.detail.empty() ? u.reason : u.detail);
        break;
      }
    }
  }
}

void extended(const RunView& r, Figures& f) {
  f.add("Sustained", "sustained.cpu_multi", "CPU all, sustained", "Mwork/s", Better::higher, FigureKind::cpu,
        r.sustainedCpuMulti, f.spread("cpuMultiSustained"));
  f.add("Sustained", "sustained.cpu_stability_percent", "CPU stability", "%", Better::higher, FigureKind::cpu,
        r.sustainedCpuStabilityPercent, 0);
  const std::string& scene = r.sustainedFpsScene;
  f.add("Sustained", "sustained.fps_avg", scene.empty() ? "FPS, sustained" : scene + ", sustained", "fps",
        Better::higher, FigureKind::fps, r.sustainedFpsAvg, 0);
  f.add("Sustained", "sustained.fps_stability_percent", "FPS stability", "%", Better::higher, FigureKind::fps,
        r.sustainedFpsStabilityPercent, 0);

  const struct {
    const char* group;
    const char* key;
    const char* label;
    const char* unit;
    std::optional<double> value;
    const char* kernel;
  } kernels[] = {
      {"CPU pack", "cpu_pack.integer_mops", "Integer", "Mop/s", r.integerMops, "cpuInteger"},
      {"CPU pack", "cpu_pack.compression_mbs", "Compression", "MB/s", r.compressionMBs, "cpuCompression"},
      {"CPU pack", "cpu_pack.aes_gbs", "AES-256-GCM", "GB/s", r.aesGBs, "cpuAes"},
      {"CPU pack", "cpu_pack.sha_mbs", "SHA-256", "MB/s", r.shaMBs, "cpuSha"},
      {"Inference", "inference.int8_gops", "INT8 proxy", "GOP/s", r.int8Gops, "inferenceInt8"},
      {"Inference", "inference.fp16_gops", "FP16 proxy", "GOP/s", r.fp16Gops, "inferenceFp16"},
  };
  for (const auto& k : kernels) {
    f.add(k.group, k.key, k.label, k.unit, Better::higher, FigureKind::cpu, k.value, f.spread(k.kernel));
  }
  for (const RunView::CacheTier& t : r.cacheTiers) {
    f.add("Memory detail", fmt::format("cache_tiers.{}.{}", t.tier, bytes_key(t.bytes)),
          fmt::format("{} bandwidth, {}", t.tier, size_label(t.bytes.value_or(0))), "GB/s", Better::higher,
          FigureKind::memory, t.bandwidthGBs, 0);
  }
  for (const RunView::LadderPoint& p : r.ladder) {
    f.add("Memory detail", "latency." + bytes_key(p.blockBytes),
          fmt::format("Latency, {} block", size_label(p.blockBytes.value_or(0))), "ns", Better::lower,
          FigureKind::latency, p.latencyNs, 0);
  }
}

}  // namespace

RunFigures stored_run_figures(const RunView& run) {
  Figures f(run);
  f.out.machine = {.chip = run.chip,
                   .board = run.boardModel.empty() ? run.boardVendor : run.boardModel,
                   .gpu_name = run.gpu,
                   .os = run.os,
                   .os_version = run.osVersion,
                   .ram_gb = whole(run.ramGB),
                   .total_cores = whole(run.cores)};
  headline(run, f);
  disk(run, f);
  gpu(run, f);
  llm(run, f);
  fps(run, f);
  extended(run, f);
  return std::move(f.out);
}

}  // namespace hv::server

namespace hv::server {

std::optional<std::string_view> ranked_score_of(std::string_view figure_key) {
  // The burst scores that are both ranked and compared; the scaling factor
  // and the burst disk write are ranked but have no figure here.
  static constexpr std::pair<std::string_view, std::string_view> kRanked[] = {
      {"cpu.single_rate", "cpuSingle"}, {"cpu.multi_rate", "cpuMulti"}, {"memory.read", "ramRead"},
      {"memory.write", "ramWrite"},     {"memory.copy", "ramCopy"},     {"disk.read", "diskRead"},
      {"gpu.fp32", "fp32"},             {"gpu.fp16", "fp16"},           {"gpu.matmul", "matmul"},
      {"gpu.copy", "gpuCopy"},
  };
  for (const auto& [key, score] : kRanked) {
    if (key == figure_key) return score;
  }
  return std::nullopt;
}

}  // namespace hv::server
