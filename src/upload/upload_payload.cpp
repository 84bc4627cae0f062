#include "upload/upload_payload.h"

#include <fmt/format.h>

#include <array>
#include <set>
#include <string_view>
#include <tuple>

#include "core/fps_scenes.h"
#include "core/seed.h"
#include "core/stats.h"
#include "facts/machine_id.h"
#include "facts/report_texts.h"
#include "platform/system.h"

namespace hv {
namespace {

// The sustained disk test always aims at 8 GiB, however far it got.
constexpr uint64_t kSequentialWriteTargetBytes = 8ull << 30;

bool positive(double x) { return x > 0; }  // false for NaN

// Finds the table entry that holds a scene's payload prefix. The match is exact, and null means
// the scene has no payload name; the result points into `kFpsScenes` itself.
const FpsSceneName* scene_key(std::string_view name) {
  for (const FpsSceneName& s : kFpsScenes) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// The one rule for whether FP16 counts as measured, shared by the score and the unavailable list.
// With a GPU result the payload therefore has either an fp16 score or an "fp16" unavailable entry,
// not both. A NaN figure counts as not measured.
bool has_fp16_score(const GpuResult& g) { return g.has_f16 && g.fp16.sustained > 0; }

void add_unavailable_fp16(const RunReport& report, UploadPayload& p) {
  if (!report.gpu || has_fp16_score(*report.gpu)) return;
  const GpuResult& g = *report.gpu;
  const std::optional<std::string>& why = g.has_f16 && g.device_failure_reason ? g.device_failure_reason
                                                                                 : g.f16_unavailable_reason;
  p.unavailableTests.push_back(
      {"fp16", "gpu", "hardware", why.value_or("the Vulkan device did not expose a working shaderFloat16 path")});
}

// The GPU figures a device that ended left at zero: their members are still
// sent (they are required), and listed here as not measured, with the reason.
void add_unavailable_after_device_failure(const RunReport& report, UploadPayload& p) {
  if (!report.gpu || !report.gpu->device_failure_reason) return;
  const GpuResult& g = *report.gpu;
  const std::pair<const char*, double> figures[] = {
      {"matmul", g.matmul.sustained},
      {"gpuCopy", g.copy.sustained},
      {"gpuHostTransferGBs", g.host_transfer.sustained},
      {"gpuTextureFillGPixs", g.texture_fill_gpixs},
  };
  for (const auto& [test, value] : figures) {
    if (!positive(value)) p.unavailableTests.push_back({test, "gpu", "hardware", *g.device_failure_reason});
  }
}

void add_unavailable_scenes(const RunReport& report, UploadPayload& p) {
  if (!report.fps) return;
  std::set<std::string> seen;
  for (const UnavailableScene& u : report.fps->unavailable_scenes) {
    const FpsSceneName* key = scene_key(u.name);
    if (!key) continue;
    std::vector<std::string> names = {fmt::format("{}{}Avg", key->payload_prefix, u.resolution),
                                      fmt::format("{}{}Low", key->payload_prefix, u.resolution)};
    if (u.width == kHeadlineResolution.width && u.height == kHeadlineResolution.height) {
      names.push_back(fmt::format("{}Avg", key->payload_prefix));
      names.push_back(fmt::format("{}Low", key->payload_prefix));
    }
    for (std::string& name : names) {
      if (!seen.insert(name).second) continue;
      p.unavailableTests.push_back({std::move(name), "", "hardware", u.reason});
    }
  }
}

// The two estimates are judged separately, so there can be no entry, one or two. The fixed
// sentences stand in only when the estimate carries no reason of its own.
void add_unavailable_llm(const LlmEstimate& llm, UploadPayload& p) {
  if (!llm.llmPrefillToks) {
    p.unavailableTests.push_back(
        {"llmPrefillToks", "gpu", "hardware",
         llm.llmPrefillUnavailableReason.value_or("the FP16 prefill GEMM could not run on this device")});
  }
  if (!llm.llmDecodeToks8B) {
    p.unavailableTests.push_back(
        {"llmDecodeToks8B", "gpu", "hardware",
         llm.llmDecodeUnavailableReason.value_or("sustained device-memory read bandwidth could not be measured")});
  }
}

void add_machine_summary(const MachineFacts& facts, const RunReport& report, UploadPayload& p) {
  p.chip = facts.chip;
  // The payload carries the same chip text under two members, `chip` and `cpuBrand`.
  p.cpuBrand = facts.chip;
  p.gpu = facts.gpu_name;
  p.os = facts.os;
  p.osVersion = facts.os_version;
  p.cores = facts.total_cores;
  p.perfCores = facts.perf_cores;
  p.effCores = facts.eff_cores;
  p.ramGB = facts.ram_gb;
  p.diskGB = facts.disk_gb;
  p.boardModel = facts.board_model;
  p.boardVendor = facts.board_vendor;
  p.ramModules = memory_short(facts);
  // A configured speed of 0 counts as unknown. With 4800 configured and 5600 as the other speed
  // the payload gets 4800; with 0 and 5600 it gets 5600.
  p.ramSpeed = facts.ram_configured_mtps != 0 ? facts.ram_configured_mtps : facts.ram_speed_mtps;
  // Stays as it was initialised when the report has no GPU result.
  if (report.gpu) p.gpuMemory = fmt::format("{} GB", report.gpu->vram_gb);
  p.ssdModel = facts.ssd_model;
}

void add_extended_figures(const ExpandedResults& x, UploadPayload& p) {
  // The braced lists in this function fill members by position. Many neighbours are plain numbers,
  // so a swapped pair would still compile and send figures under the wrong names; keep the order
  // in step with the payload types.
  p.sustained = {round3(x.sustained.cpu_multi), round3(x.sustained.cpu_stability_percent), x.sustained.fps_scene,
                 round3(x.sustained.fps_avg), round3(x.sustained.fps_stability_percent)};
  for (const LatencyPoint& l : x.memory.latency) {
    p.memoryLatencyLadder.push_back({l.block_bytes, round3(l.latency_ns), l.tier});
  }
  for (const CacheTier& t : x.memory.cache_tiers) {
    p.cacheTierBandwidth.push_back({t.tier, t.bytes, round3(t.bandwidth_gbs)});
  }
  p.cacheLatencySweep.method = x.cache_latency.method;
  for (const CachePoint& c : x.cache_latency.points) p.cacheLatencySweep.points.push_back({c.bytes, round3(c.latency_ns)});
  // The estimate is copied whole and, unlike the sections around it, not rounded here.
  p.llm = x.llm;
  const CpuPack& c = x.cpu_pack;
  p.cpuPack = {round3(c.integer_mops), round3(c.compression_mbs), round3(c.aes_gbs), round3(c.sha_mbs),
               c.outputs_verified};
  const InferenceProxies& i = x.inference;
  p.inference = {round3(i.int8_gops), round3(i.fp16_gops), i.tolerance_ok, round3(i.int8_mae), round3(i.fp16_mae)};
  const GpuTransfer& t = x.gpu_transfer;
  p.gpuTransfer = {round3(t.bandwidth_gbs), round3(t.texture_fill_gpixs), t.label, t.unified_memory};
  const DiskExtended& d = x.disk_extended;
  p.diskExtended.random4k = {round3(d.read_q1_iops), round3(d.write_q1_iops), round3(d.read_q32_iops),
                             round3(d.write_q32_iops), round3(d.mixed70_read30_write_mbs)};
  // 8 << 30 is 8,589,934,592 bytes. This is the target, so it must not be read as the amount
  // actually written.
  p.diskExtended.sequentialWrite.bytes = kSequentialWriteTargetBytes;
  p.diskExtended.sequentialWrite.unbuffered = d.unbuffered;
  for (const CurvePoint& cp : d.sequential_curve) p.diskExtended.sequentialWrite.curve.push_back({cp.second, round3(cp.mbs)});
}

// round3 of the figure of the first entry of that tier; 0 when there is none.
template <typename Entry>
double first_of_tier(const std::vector<Entry>& entries, std::string_view tier, double Entry::*figure) {
  for (const Entry& e : entries) {
    // `figure` is a pointer to member, which lets one loop serve both the latency of a
    // `LatencyPoint` and the bandwidth of a `CacheTier`.
    if (e.tier == tier) return round3(e.*figure);
  }
  return 0;
}

// The P99 frame times at the headline resolution and the per-resolution figures.
void add_fps_scores(const std::vector<FpsScene>& scenes, UploadScores& s) {
  auto p99 = [&](std::string_view name) -> std::optional<double> {
    const FpsScene* scene = find_scene(scenes, name, kHeadlineResolution.width, kHeadlineResolution.height);
    if (!scene) return std::nullopt;
    return round3(scene->p99_frame_time_ms);
  };
  s.fpsInstancingP99Ms = p99("Instancing");
  s.fpsOverdrawP99Ms = p99("Overdraw");
  s.fpsLightingP99Ms = p99("Lighting");
  s.fpsParticlesP99Ms = p99("Particles");
  for (const FpsSceneName& key : kFpsScenes) {
    for (const FpsResolutionName& r : kFpsResolutions) {
      const FpsScene* scene = find_scene(scenes, key.name, r.width, r.height);
      if (!scene) continue;
      s.perResolution[fmt::format("{}{}Avg", key.payload_prefix, r.label)] = round1(scene->avg);
      s.perResolution[fmt::format("{}{}Low", key.payload_prefix, r.label)] = round1(scene->low1);
    }
  }
}

// Every score, computed once the other members of the payload are filled:
// the sustained, CPU pack, inference, host transfer and random 4K scores are
// the payload's own section figures as they were rounded there; every other
// score is rounded here from the report.
UploadScores upload_scores(const RunReport& report, const UploadPayload& sections) {
  UploadScores s;
  s.cpuSingle = round3(report.cpu.single_rate);
  s.cpuMulti = round3(report.cpu.multi_rate);
  s.cpuScale = round3(report.cpu.speedup);
  if (report.gpu) {
    const GpuResult& g = *report.gpu;
    s.fp32 = round3(g.fp32.sustained);
    // Left unset without a usable figure; `add_unavailable_fp16` has then listed the reason.
    if (has_fp16_score(g)) s.fp16 = round3(g.fp16.sustained);
    s.matmul = round3(g.matmul.sustained);
    s.gpuCopy = round3(g.copy.sustained);
  }
  const ExpandedResults& x = report.expanded;
  s.ramRead = round3(x.memory.read);
  s.ramWrite = round3(x.memory.write);
  s.ramCopy = round3(x.memory.copy);
  // The sustained write, not the burst write; the read is the burst read.
  s.diskWrite = round3(x.disk_extended.sequential_write_mbs);
  // Unlike the write score above, which comes from the expanded results, this one needs the disk
  // result and is left unset without it.
  if (report.disk) s.diskRead = round3(report.disk->read.sustained);

  // `scene_avg_low` returns the average and the low as a pair, so each `std::tie` sets both
  // members or empties both.
  std::tie(s.fpsInstancingAvg, s.fpsInstancingLow) = scene_avg_low(report, "Instancing");
  std::tie(s.fpsOverdrawAvg, s.fpsOverdrawLow) = scene_avg_low(report, "Overdraw");
  std::tie(s.fpsLightingAvg, s.fpsLightingLow) = scene_avg_low(report, "Lighting");
  std::tie(s.fpsParticlesAvg, s.fpsParticlesLow) = scene_avg_low(report, "Particles");
  std::tie(s.fpsRtReflectionsAvg, s.fpsRtReflectionsLow) = scene_avg_low(report, "RT Reflections");
  std::tie(s.fpsRtShadowsAvg, s.fpsRtShadowsLow) = scene_avg_low(report, "RT Shadows");

  s.cpuMultiSustained = sections.sustained.cpuMulti;
  s.cpuSustainedStabilityPercent = sections.sustained.cpuStabilityPercent;
  s.fpsInstancingSustainedAvg = sections.sustained.fpsAvg;
  s.fpsInstancingSustainedStabilityPercent = sections.sustained.fpsStabilityPercent;
  s.cpuIntegerMops = sections.cpuPack.integerMops;
  s.cpuCompressionMBs = sections.cpuPack.compressionMBs;
  s.cpuAesGBs = sections.cpuPack.aesGBs;
  s.cpuShaMBs = sections.cpuPack.shaMBs;
  s.inferenceInt8Gops = sections.inference.int8Gops;
  s.inferenceFp16Gops = sections.inference.fp16Gops;
  // These tier scores search the report's lists again and apply `round3` to the same source
  // figures as the payload's lists, so they agree with the first entry of that tier there.
  s.memoryLatencyL1Ns = first_of_tier(x.memory.latency, "l1", &LatencyPoint::latency_ns);
  s.memoryLatencyL2Ns = first_of_tier(x.memory.latency, "l2", &LatencyPoint::latency_ns);
  s.memoryLatencyL3Ns = first_of_tier(x.memory.latency, "l3", &LatencyPoint::latency_ns);
  s.memoryLatencyDramNs = first_of_tier(x.memory.latency, "dram", &LatencyPoint::latency_ns);
  s.cacheL1GBs = first_of_tier(x.memory.cache_tiers, "l1", &CacheTier::bandwidth_gbs);
  s.cacheL2GBs = first_of_tier(x.memory.cache_tiers, "l2", &CacheTier::bandwidth_gbs);
  s.cacheL3GBs = first_of_tier(x.memory.cache_tiers, "l3", &CacheTier::bandwidth_gbs);
  s.cacheDramGBs = first_of_tier(x.memory.cache_tiers, "dram", &CacheTier::bandwidth_gbs);
  s.gpuHostTransferGBs = sections.gpuTransfer.bandwidthGBs;
  s.gpuTextureFillGPixs = sections.gpuTransfer.textureFillGPixs;
  const PayloadRandom4k& r = sections.diskExtended.random4k;
  s.disk4kReadQ1Iops = r.readQ1Iops;
  s.disk4kWriteQ1Iops = r.writeQ1Iops;
  s.disk4kReadQ32Iops = r.readQ32Iops;
  s.disk4kWriteQ32Iops = r.writeQ32Iops;
  s.diskMixed70Read30WriteMBs = r.mixed70Read30WriteMBs;
  // Sends the sustained write figure under a second name, so it has to follow the assignment of
  // `diskWrite`.
  s.diskSequentialWriteMBs = s.diskWrite;

  if (report.fps) add_fps_scores(report.fps->scenes, s);
  return s;
}

// A section passes only if its figures are above zero, so a 0 or a NaN fails it. The tests read
// the unrounded report, so a tiny positive figure still passes even if rounding turns its score
// into 0.
SectionStatus section_status(const RunReport& report) {
  SectionStatus st;
  const CpuResult& c = report.cpu;
  st.cpu = positive(c.single_rate) && positive(c.multi_rate) && positive(c.speedup);
  if (report.gpu) {
    const GpuResult& g = *report.gpu;
    // FP16 is required only of a device that has it. With an FP16 figure of 0, a GPU where
    // `has_f16` is false can still pass, while one where it is true fails.
    st.gpu = positive(g.fp32.sustained) && (!g.has_f16 || positive(g.fp16.sustained)) &&
             positive(g.matmul.sustained) && positive(g.copy.sustained);
  }
  const MemoryDetail& m = report.expanded.memory;
  st.ram = positive(m.read) && positive(m.write) && positive(m.copy);
  // Rests on the disk result's own sequential write, not on the expanded figure that becomes the
  // `diskWrite` score. Without a disk result the flag is false.
  st.disk = report.disk && positive(report.disk->sequential_write_mbs);
  return st;
}

}  // namespace

// Name, width and height must all match exactly, and the first match wins. The pointer refers to
// an element of `scenes`, so it is valid only while that vector lives and is not changed; null
// means no such scene.
const FpsScene* find_scene(const std::vector<FpsScene>& scenes, std::string_view name, uint32_t width,
                           uint32_t height) {
  for (const FpsScene& s : scenes) {
    if (s.name == name && s.width == width && s.height == height) return &s;
  }
  return nullptr;
}

std::pair<std::optional<double>, std::optional<double>> scene_avg_low(const RunReport& report, std::string_view name) {
  if (!report.fps) return {};
  const FpsScene* s = find_scene(report.fps->scenes, name, kHeadlineResolution.width, kHeadlineResolution.height);
  if (!s) return {};
  return {round1(s->avg), round1(s->low1)};
}

PayloadIdentity current_payload_identity() {
  PayloadIdentity id;
  id.machineId = machine_id();
  id.nonce = random_hex16(platform::fill_random, platform::system_time_ns);
  const int64_t now_ns = platform::system_time_ns();
  // Nanoseconds are cut down to whole seconds, so 1,999,999,999 becomes 1. A clock at or below
  // zero gives 0, because a negative count cast to unsigned would wrap to a huge time.
  id.issuedAt = now_ns > 0 ? static_cast<uint64_t>(now_ns / 1'000'000'000) : 0;
  return id;
}

// Reads a new identity on each call. The overload below takes the identity from the caller, who
// can thus fix the machine id, nonce and issue time.
UploadPayload build_upload_payload(const MachineFacts& facts, const RunReport& report) {
  return build_upload_payload(facts, report, current_payload_identity());
}

UploadPayload build_upload_payload(const MachineFacts& facts, const RunReport& report, PayloadIdentity identity) {
  UploadPayload p;
  // The order of these fixes the order of `unavailableTests`.
  add_unavailable_fp16(report, p);
  add_unavailable_after_device_failure(report, p);
  add_unavailable_scenes(report, p);
  add_unavailable_llm(report.expanded.llm, p);

  p.machineId = std::move(identity.machineId);
  p.nonce = std::move(identity.nonce);
  p.issuedAt = identity.issuedAt;
  p.runDurationSeconds = round3(report.seconds);
  const Preflight& pf = report.preflight;
  p.backgroundCpuPercent = pf.background_cpu_percent;
  p.preflight = {.vmDetected = pf.vm_detected,
                 .firmwareVirtualization = pf.firmware_virtualization,
                 .freeDiskGB = pf.free_disk_gb,
                 .diskSpaceOk = pf.disk_space_ok,
                 .powerSource = pf.power_source,
                 .thermalState = pf.thermal_state,
                 .lowPowerMode = pf.low_power_mode};
  add_machine_summary(facts, report, p);
  p.seedId = report.seed.id;
  p.seed = report.seed.seed;

  // Sorted by name; a name given twice keeps its last entry.
  for (const auto& [name, k] : report.expanded.kernel_stats) {
    p.kernelStats.insert_or_assign(name, PayloadKernelStat{round3(k.median), round3(k.spread_percent),
                                                           round3(k.seconds), k.flagged});
  }
  for (const auto& [name, hash] : report.expanded.output_hashes) p.outputHashes.insert_or_assign(name, hash);

  if (report.fps) {
    for (const FpsScene& s : report.fps->scenes) {
      p.fpsScenes.push_back({s.name, s.width, s.height, s.resolution, round3(s.avg), round3(s.low1),
                             round3(s.p99_frame_time_ms), round1(s.clock_mhz), s.thermal_state});
    }
  }
  add_extended_figures(report.expanded, p);
  p.sectionStatus = section_status(report);
  p.scores = upload_scores(report, p);
  return p;
}

}  // namespace hv
