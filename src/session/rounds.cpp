#include "session/rounds.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/stats.h"

namespace hv {
namespace {

// Sets each figure of the report to its median over the rounds. A getter
// returns the figure in one round, or nullptr where that round lacks it.
class Medians {
 public:
  explicit Medians(const std::vector<RunReport>& rounds) : rounds_(rounds) {}

  template <typename Get>
  void set(double& target, Get&& get) const {
    std::vector<double> values;
    for (const RunReport& r : rounds_) {
      if (const double* v = get(r)) values.push_back(*v);
    }
    if (!values.empty()) target = median(values);
  }
  template <typename Get>
  void set(std::optional<double>& target, Get&& get) const {
    std::vector<double> values;
    for (const RunReport& r : rounds_) {
      const std::optional<double>* v = get(r);
      if (v && *v) values.push_back(**v);
    }
    if (!values.empty()) target = median(values);
  }
  // The three members of a rate over passes.
  template <typename Get>
  void set_bandwidth(Bandwidth& target, Get&& get) const {
    set(target.sustained, [&](const RunReport& r) { const Bandwidth* b = get(r); return b ? &b->sustained : nullptr; });
    set(target.peak, [&](const RunReport& r) { const Bandwidth* b = get(r); return b ? &b->peak : nullptr; });
    set(target.spread, [&](const RunReport& r) { const Bandwidth* b = get(r); return b ? &b->spread : nullptr; });
  }
  template <typename Stat, typename Get>
  void set_stat(Stat& target, Get&& get) const {
    set(target.median, [&](const RunReport& r) { const Stat* s = get(r); return s ? &s->median : nullptr; });
    set(target.spread_percent,
        [&](const RunReport& r) { const Stat* s = get(r); return s ? &s->spread_percent : nullptr; });
  }

 private:
  const std::vector<RunReport>& rounds_;
};

// The entry of a round's list that matches `key`, or nullptr.
template <typename T, typename Key>
const T* matching(const std::vector<T>& list, Key&& key) {
  auto it = std::find_if(list.begin(), list.end(), key);
  return it == list.end() ? nullptr : &*it;
}

void cpu_and_memory(RunReport& out, const Medians& m) {
  CpuResult& c = out.cpu;
  m.set(c.single_best, [](const RunReport& r) { return &r.cpu.single_best; });
  m.set(c.single_rate, [](const RunReport& r) { return &r.cpu.single_rate; });
  m.set(c.multi_elapsed, [](const RunReport& r) { return &r.cpu.multi_elapsed; });
  m.set(c.multi_rate, [](const RunReport& r) { return &r.cpu.multi_rate; });
  m.set(c.speedup, [](const RunReport& r) { return &r.cpu.speedup; });
  m.set(c.single_spread_percent, [](const RunReport& r) { return &r.cpu.single_spread_percent; });
  m.set(c.multi_spread_percent, [](const RunReport& r) { return &r.cpu.multi_spread_percent; });
  m.set_bandwidth(out.memory.read, [](const RunReport& r) { return &r.memory.read; });
  m.set_bandwidth(out.memory.write, [](const RunReport& r) { return &r.memory.write; });
  m.set_bandwidth(out.memory.copy, [](const RunReport& r) { return &r.memory.copy; });
}

void disk(RunReport& out, const Medians& m) {
  if (!out.disk) return;
  auto of = [](auto member) {
    return [member](const RunReport& r) { return r.disk ? &((*r.disk).*member) : nullptr; };
  };
  DiskResult& d = *out.disk;
  m.set_bandwidth(d.write, of(&DiskResult::write));
  m.set_bandwidth(d.read, of(&DiskResult::read));
  for (auto member : {&DiskResult::read_q1_iops, &DiskResult::write_q1_iops, &DiskResult::read_q32_iops,
                      &DiskResult::write_q32_iops, &DiskResult::mixed70_read30_write_mbs,
                      &DiskResult::sequential_write_mbs}) {
    m.set(d.*member, of(member));
  }
  m.set_stat(d.random_stat, of(&DiskResult::random_stat));
  m.set_stat(d.sequential_stat, of(&DiskResult::sequential_stat));
}

void gpu(RunReport& out, const Medians& m) {
  if (!out.gpu) return;
  auto of = [](auto member) {
    return [member](const RunReport& r) { return r.gpu ? &((*r.gpu).*member) : nullptr; };
  };
  for (auto member : {&GpuResult::fp32, &GpuResult::fp16, &GpuResult::matmul, &GpuResult::copy,
                      &GpuResult::host_transfer}) {
    m.set_bandwidth((*out.gpu).*member, of(member));
  }
  m.set(out.gpu->texture_fill_gpixs, of(&GpuResult::texture_fill_gpixs));
}

void fps_scene(FpsScene& s, const Medians& m, const std::function<const FpsScene*(const RunReport&)>& find) {
  for (auto member : {&FpsScene::avg, &FpsScene::low1, &FpsScene::p99_frame_time_ms, &FpsScene::spread_percent}) {
    m.set(s.*member, [&](const RunReport& r) { const FpsScene* x = find(r); return x ? &(x->*member) : nullptr; });
  }
}

void fps(RunReport& out, const Medians& m) {
  if (!out.fps) return;
  for (FpsScene& s : out.fps->scenes) {
    fps_scene(s, m, [&](const RunReport& r) -> const FpsScene* {
      if (!r.fps) return nullptr;
      return matching(r.fps->scenes, [&](const FpsScene& x) {
        return x.name == s.name && x.width == s.width && x.height == s.height;
      });
    });
  }
  if (out.fps->sustained) {
    fps_scene(*out.fps->sustained, m, [](const RunReport& r) -> const FpsScene* {
      return r.fps && r.fps->sustained ? &*r.fps->sustained : nullptr;
    });
  }
  m.set(out.fps->sustained_stability_percent,
        [](const RunReport& r) { return r.fps ? &r.fps->sustained_stability_percent : nullptr; });
}

void extended(RunReport& out, const Medians& m) {
  ExpandedResults& x = out.expanded;
  auto of = [](auto path) { return [path](const RunReport& r) { return &path(r.expanded); }; };
  m.set(x.sustained.cpu_multi, of([](const ExpandedResults& e) -> const double& { return e.sustained.cpu_multi; }));
  m.set(x.sustained.cpu_stability_percent,
        of([](const ExpandedResults& e) -> const double& { return e.sustained.cpu_stability_percent; }));
  m.set(x.sustained.fps_avg, of([](const ExpandedResults& e) -> const double& { return e.sustained.fps_avg; }));
  m.set(x.sustained.fps_stability_percent,
        of([](const ExpandedResults& e) -> const double& { return e.sustained.fps_stability_percent; }));
  for (auto member : {&MemoryDetail::read, &MemoryDetail::write, &MemoryDetail::copy}) {
    m.set(x.memory.*member, [member](const RunReport& r) { return &(r.expanded.memory.*member); });
  }
  for (LatencyPoint& p : x.memory.latency) {
    m.set(p.latency_ns, [&](const RunReport& r) {
      const LatencyPoint* q = matching(r.expanded.memory.latency,
                                       [&](const LatencyPoint& y) { return y.block_bytes == p.block_bytes; });
      return q ? &q->latency_ns : nullptr;
    });
  }
  for (CacheTier& t : x.memory.cache_tiers) {
    m.set(t.bandwidth_gbs, [&](const RunReport& r) {
      const CacheTier* q = matching(r.expanded.memory.cache_tiers,
                                    [&](const CacheTier& y) { return y.tier == t.tier && y.bytes == t.bytes; });
      return q ? &q->bandwidth_gbs : nullptr;
    });
  }
  for (CachePoint& p : x.cache_latency.points) {
    m.set(p.latency_ns, [&](const RunReport& r) {
      const CachePoint* q =
          matching(r.expanded.cache_latency.points, [&](const CachePoint& y) { return y.bytes == p.bytes; });
      return q ? &q->latency_ns : nullptr;
    });
  }
  for (auto member : {&CpuPack::integer_mops, &CpuPack::compression_mbs, &CpuPack::aes_gbs, &CpuPack::sha_mbs}) {
    m.set(x.cpu_pack.*member, [member](const RunReport& r) { return &(r.expanded.cpu_pack.*member); });
  }
  for (auto member : {&CpuPack::integer_stat, &CpuPack::compression_stat, &CpuPack::aes_stat, &CpuPack::sha_stat}) {
    m.set_stat(x.cpu_pack.*member, [member](const RunReport& r) { return &(r.expanded.cpu_pack.*member); });
  }
  for (auto member : {&InferenceProxies::int8_gops, &InferenceProxies::fp16_gops}) {
    m.set(x.inference.*member, [member](const RunReport& r) { return &(r.expanded.inference.*member); });
  }
  for (auto member : {&InferenceProxies::int8_stat, &InferenceProxies::fp16_stat}) {
    m.set_stat(x.inference.*member, [member](const RunReport& r) { return &(r.expanded.inference.*member); });
  }
  m.set(x.gpu_transfer.bandwidth_gbs, [](const RunReport& r) { return &r.expanded.gpu_transfer.bandwidth_gbs; });
  m.set(x.gpu_transfer.texture_fill_gpixs,
        [](const RunReport& r) { return &r.expanded.gpu_transfer.texture_fill_gpixs; });
  for (NamedKernelStat& k : x.kernel_stats) {
    m.set_stat(k.second, [&](const RunReport& r) -> const KernelStat* {
      const NamedKernelStat* q =
          matching(r.expanded.kernel_stats, [&](const NamedKernelStat& y) { return y.first == k.first; });
      return q ? &q->second : nullptr;
    });
  }
}

void llm(RunReport& out, const Medians& m) {
  LlmEstimate& l = out.expanded.llm;
  for (auto member : {&LlmEstimate::llmPrefillToks, &LlmEstimate::llmDecodeToks8B, &LlmEstimate::llmDecodeToks70B,
                      &LlmEstimate::llmPrefillGflops, &LlmEstimate::llmDecodeBandwidthGBs}) {
    if (l.*member) m.set(l.*member, [member](const RunReport& r) { return &(r.expanded.llm.*member); });
  }
  for (PrefillShape& s : l.llmPrefillShapes) {
    auto find = [&](const RunReport& r) {
      return matching(r.expanded.llm.llmPrefillShapes,
                      [&](const PrefillShape& y) { return y.promptTokens == s.promptTokens; });
    };
    if (s.gemmGflops) m.set(s.gemmGflops, [&](const RunReport& r) { auto* q = find(r); return q ? &q->gemmGflops : nullptr; });
    if (s.prefillToks) {
      m.set(s.prefillToks, [&](const RunReport& r) { auto* q = find(r); return q ? &q->prefillToks : nullptr; });
    }
  }
}

}  // namespace

RunReport median_report(std::vector<RunReport> rounds) {
  if (rounds.size() == 1) return std::move(rounds.front());
  RunReport out = rounds.back();
  const Medians m(rounds);
  cpu_and_memory(out, m);
  disk(out, m);
  gpu(out, m);
  fps(out, m);
  extended(out, m);
  llm(out, m);
  // The summary copies that the extended step takes from the sections.
  out.expanded.memory.read = out.memory.read.sustained;
  out.expanded.memory.write = out.memory.write.sustained;
  out.expanded.memory.copy = out.memory.copy.sustained;
  if (out.disk) {
    DiskExtended& x = out.expanded.disk_extended;
    x.read_q1_iops = out.disk->read_q1_iops;
    x.write_q1_iops = out.disk->write_q1_iops;
    x.read_q32_iops = out.disk->read_q32_iops;
    x.write_q32_iops = out.disk->write_q32_iops;
    x.mixed70_read30_write_mbs = out.disk->mixed70_read30_write_mbs;
    x.sequential_write_mbs = out.disk->sequential_write_mbs;
  }
  out.preflight = rounds.front().preflight;
  out.seconds = 0;
  out.shared_processor.clear();
  for (const RunReport& r : rounds) {
    out.seconds += r.seconds;
    for (const SharedProcessor& s : r.shared_processor) {
      auto it = std::find_if(out.shared_processor.begin(), out.shared_processor.end(),
                             [&](const SharedProcessor& o) { return o.during == s.during; });
      if (it == out.shared_processor.end()) {
        out.shared_processor.push_back(s);
      } else {
        it->other_percent = std::max(it->other_percent, s.other_percent);
      }
    }
  }
  for (RunReport& r : rounds) r.rounds.clear();
  out.rounds = std::move(rounds);
  return out;
}

std::expected<RunReport, RunStopped> run_rounds(const RunSeed& seed, const ProgressSink& sink, const StopFlag* stop,
                                                Presentation presentation, const SuiteConfig& config,
                                                SectionSet sections, unsigned rounds,
                                                const std::function<void(unsigned)>& on_round) {
  std::vector<RunReport> done;
  for (unsigned k = 1; k <= std::max(rounds, 1u); ++k) {
    if (on_round) on_round(k);
    ProgressReporter reporter(sink, stop);
    std::expected<RunReport, RunStopped> round = run_session(seed, reporter, presentation, config, sections);
    if (!round) return round;
    if (round->stopped) {
      if (done.empty()) return round;
      // The stopped round is left out: the finished ones make the sitting,
      // and `rounds` says how many there were (one, too).
      RunReport out = median_report(std::move(done));
      if (out.rounds.empty()) {
        RunReport only = out;
        out.rounds.push_back(std::move(only));
      }
      out.stopped = true;
      return out;
    }
    done.push_back(std::move(*round));
  }
  return median_report(std::move(done));
}

std::string rounds_line(size_t rounds, unsigned asked, const std::optional<RoundSpread>& widest) {
  const std::string count = rounds < asked ? fmt::format("{} of {} in one sitting before the stop", rounds, asked)
                                           : fmt::format("{} in one sitting", rounds);
  const std::string spread = widest ? fmt::format("; widest run-to-run spread {:.1f} % ({})", widest->percent,
                                                  widest->label)
                                    : std::string();
  return fmt::format("Rounds       {}; each figure is their median{}", count, spread);
}

}  // namespace hv
