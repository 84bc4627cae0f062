#include "server/plausibility.h"

#include <fmt/format.h>

#include <cmath>

#include "core/fps_scenes.h"

namespace hv::server {
namespace {

// A speed-up beyond the processor count means each worker ran faster beside
// all the others than one worker alone, which no clock or cache does; the
// margin covers the single-core median being taken from a slower moment.
constexpr double kScalingMargin = 1.25;

// Two numbers the program writes from one value, each rounded to three
// decimals on the way: they agree within the rounding of both.
bool same(double a, double b, double rounding = 0.0005) {
  return std::fabs(a - b) <= 2 * rounding + 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

std::string number_text(double v) { return fmt::format("{:.3f}", v); }

struct Pair {
  std::string_view score;
  std::string_view source;  // where the same value stands in the document, for the message
  std::optional<double> value;
};

std::optional<std::string> disagreeing(const RunView& run, std::initializer_list<Pair> pairs) {
  for (const Pair& p : pairs) {
    const std::optional<double> score = run.score(p.score);
    if (!score || !p.value || same(*score, *p.value)) continue;
    return fmt::format("`scores.{}` is {}, but `{}` is {}", p.score, number_text(*score), p.source,
                       number_text(*p.value));
  }
  return std::nullopt;
}

std::optional<std::string> cpu_scaling(const RunView& run) {
  const auto single = run.score("cpuSingle"), multi = run.score("cpuMulti"), scale = run.score("cpuScale");
  if (!single || !multi || !(*single > 0)) return std::nullopt;
  if (scale) {
    // cpuScale is multi / single before either was rounded.
    const double ratio = *multi / *single;
    const double rounding = 0.0005 + 0.0005 * (1 + ratio) / *single;
    if (!same(*scale, ratio, rounding)) {
      return fmt::format("`scores.cpuScale` is {}, but `cpuMulti` / `cpuSingle` is {}", number_text(*scale),
                         number_text(ratio));
    }
  }
  if (run.cores && *run.cores >= 1 && *multi > *run.cores * *single * kScalingMargin) {
    return fmt::format("`scores.cpuMulti` ({}) is more than {:.0f} processors at `cpuSingle` ({}) can reach",
                       number_text(*multi), *run.cores, number_text(*single));
  }
  return std::nullopt;
}

// The first ladder point or cache tier of that tier; 0 when there is none.
double ladder_ns(const RunView& run, std::string_view tier) {
  for (const RunView::LadderPoint& p : run.ladder) {
    if (p.tier == tier) return p.latencyNs.value_or(0);
  }
  return 0;
}
double tier_gbs(const RunView& run, std::string_view tier) {
  for (const RunView::CacheTier& t : run.cacheTiers) {
    if (t.tier == tier) return t.bandwidthGBs.value_or(0);
  }
  return 0;
}

std::optional<std::string> copied_scores(const RunView& r) {
  return disagreeing(
      r,
      {
          {"cpuMultiSustained", "sustained.cpuMulti", r.sustainedCpuMulti},
          {"cpuSustainedStabilityPercent", "sustained.cpuStabilityPercent", r.sustainedCpuStabilityPercent},
          {"fpsInstancingSustainedAvg", "sustained.fpsAvg", r.sustainedFpsAvg},
          {"fpsInstancingSustainedStabilityPercent", "sustained.fpsStabilityPercent", r.sustainedFpsStabilityPercent},
          {"cpuIntegerMops", "cpuPack.integerMops", r.integerMops},
          {"cpuCompressionMBs", "cpuPack.compressionMBs", r.compressionMBs},
          {"cpuAesGBs", "cpuPack.aesGBs", r.aesGBs},
          {"cpuShaMBs", "cpuPack.shaMBs", r.shaMBs},
          {"inferenceInt8Gops", "inference.int8Gops", r.int8Gops},
          {"inferenceFp16Gops", "inference.fp16Gops", r.fp16Gops},
          {"gpuHostTransferGBs", "gpuTransfer.bandwidthGBs", r.transferGBs},
          {"gpuTextureFillGPixs", "gpuTransfer.textureFillGPixs", r.textureFillGPixs},
          {"disk4kReadQ1Iops", "diskExtended.random4k.readQ1Iops", r.readQ1Iops},
          {"disk4kWriteQ1Iops", "diskExtended.random4k.writeQ1Iops", r.writeQ1Iops},
          {"disk4kReadQ32Iops", "diskExtended.random4k.readQ32Iops", r.readQ32Iops},
          {"disk4kWriteQ32Iops", "diskExtended.random4k.writeQ32Iops", r.writeQ32Iops},
          {"diskMixed70Read30WriteMBs", "diskExtended.random4k.mixed70Read30WriteMBs", r.mixed70Read30WriteMBs},
          {"diskSequentialWriteMBs", "scores.diskWrite", r.score("diskWrite")},
          {"memoryLatencyL1Ns", "memoryLatencyLadder (l1)", ladder_ns(r, "l1")},
          {"memoryLatencyL2Ns", "memoryLatencyLadder (l2)", ladder_ns(r, "l2")},
          {"memoryLatencyL3Ns", "memoryLatencyLadder (l3)", ladder_ns(r, "l3")},
          {"memoryLatencyDramNs", "memoryLatencyLadder (dram)", ladder_ns(r, "dram")},
          {"cacheL1GBs", "cacheTierBandwidth (l1)", tier_gbs(r, "l1")},
          {"cacheL2GBs", "cacheTierBandwidth (l2)", tier_gbs(r, "l2")},
          {"cacheL3GBs", "cacheTierBandwidth (l3)", tier_gbs(r, "l3")},
          {"cacheDramGBs", "cacheTierBandwidth (dram)", tier_gbs(r, "dram")},
      });
}

// The FPS scores are the scenes' figures rounded to one decimal, from the
// unrounded figure: they agree with the scene's three-decimal figure within
// both roundings.
std::optional<std::string> fps_scores(const RunView& r) {
  for (const RunView::FpsScene& scene : r.fpsScenes) {
    const FpsSceneName* name = nullptr;
    for (const FpsSceneName& n : kFpsScenes) {
      if (n.name == scene.name) name = &n;
    }
    if (!name) continue;
    for (const FpsResolutionName& res : kFpsResolutions) {
      if (scene.width != res.width || scene.height != res.height) continue;
      const struct {
        std::string key;
        std::optional<double> value;
      } keys[] = {{fmt::format("{}{}Avg", name->payload_prefix, res.label), scene.avg},
                  {fmt::format("{}{}Low", name->payload_prefix, res.label), scene.low1},
                  {&res == &kHeadlineResolution ? fmt::format("{}Avg", name->payload_prefix) : "", scene.avg},
                  {&res == &kHeadlineResolution ? fmt::format("{}Low", name->payload_prefix) : "", scene.low1}};
      for (const auto& k : keys) {
        const std::optional<double> score = k.key.empty() ? std::nullopt : r.score(k.key);
        if (!score || !k.value || same(*score, *k.value, 0.05 + 0.0005)) continue;
        return fmt::format("`scores.{}` is {}, but the {} scene at {} measured {}", k.key, number_text(*score),
                           scene.name, res.label, number_text(*k.value));
      }
    }
  }
  return std::nullopt;
}

// Each kernel statistic's median is the figure it summarises, in the
// kernel's own base unit (operations or bytes per second for the CPU pack
// and the inference kernels). The sustained test's statistic is left out:
// its median is that of its windows, its figure the rate of the whole test.
std::optional<std::string> kernel_medians(const RunView& r) {
  constexpr struct {
    std::string_view kernel;
    std::string_view score;
    double scale;
  } kSummarised[] = {
      {"cpuSingle", "cpuSingle", 1},
      {"cpuMulti", "cpuMulti", 1},
      {"memoryRead", "ramRead", 1},
      {"memoryWrite", "ramWrite", 1},
      {"memoryCopy", "ramCopy", 1},
      {"cpuInteger", "cpuIntegerMops", 1e-6},
      {"cpuCompression", "cpuCompressionMBs", 1e-6},
      {"cpuAes", "cpuAesGBs", 1e-9},
      {"cpuSha", "cpuShaMBs", 1e-6},
      {"inferenceInt8", "inferenceInt8Gops", 1e-9},
      {"inferenceFp16", "inferenceFp16Gops", 1e-9},
      {"gpuFp32", "fp32", 1},
      {"gpuFp16", "fp16", 1},
      {"gpuMatmul", "matmul", 1},
      {"gpuCopy", "gpuCopy", 1},
  };
  for (const RunView::KernelStat& k : r.kernelStats) {
    if (!k.median) continue;
    for (const auto& s : kSummarised) {
      if (k.name != s.kernel) continue;
      const std::optional<double> score = r.score(s.score);
      const double median = *k.median * s.scale;
      if (score && !same(*score, median)) {
        return fmt::format("`kernelStats.{}.median` gives {}, but `scores.{}` is {}", s.kernel, number_text(median),
                           s.score, number_text(*score));
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> inconsistency(const RunView& run) {
  for (auto check : {cpu_scaling, copied_scores, fps_scores, kernel_medians}) {
    if (auto why = check(run)) return why;
  }
  return std::nullopt;
}

std::optional<std::string> peer_outlier(const RunSummary& run, ModelKind kind,
                                        const std::vector<browse::PeerFigure>& peers) {
  for (const browse::PeerFigure& p : peers) {
    if (p.machines < kPeerMachines) continue;
    const std::optional<double> mine = run.score(p.score);
    if (!mine || *mine <= p.p99 * kPeerFactor) continue;
    const ModelFigure* figure = find_model_figure(p.score);
    return fmt::format("{} {} {} is more than {} times the 99th percentile ({}) of the {} machines with this {}",
                       figure ? figure->label : p.score, number_text(*mine), figure ? figure->unit : "", kPeerFactor,
                       number_text(p.p99), p.machines, kind_word(kind));
  }
  return std::nullopt;
}

}  // namespace hv::server
