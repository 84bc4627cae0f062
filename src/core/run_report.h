#pragma once
// The complete result of one run. Field names are the member names of the
// JSON run document; a section that did not run keeps its zero values, an
// optional section is absent.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/sections.h"

namespace hv {

// A rate over several timed passes.
struct Bandwidth {
  double sustained = 0;  // total work of all passes / total time
  double peak = 0;       // work of one pass / fastest pass time
  double spread = 0;     // (peak - slowest pass rate) / sustained, a fraction
};

struct SampleStat {
  double median = 0;
  double spread_percent = 0;
  double seconds = 0;
  std::vector<double> rates;
};

struct KernelStat {
  double median = 0;
  double spread_percent = 0;
  double seconds = 0;
  bool flagged = false;
};

struct CpuResult {
  uint64_t work_units = 0;  // blocks * 1024
  uint64_t blocks = 0;
  double single_best = 0;  // median single-core pass time, seconds
  double single_rate = 0;  // Mwork/s
  uint64_t workers = 0;
  double multi_elapsed = 0;  // seconds
  double multi_rate = 0;     // Mwork/s
  double speedup = 0;
  std::vector<double> single_samples;  // Mwork/s per pass
  std::vector<double> multi_samples;   // Mwork/s per pass
  double single_spread_percent = 0;
  double multi_spread_percent = 0;
};

struct MemoryResult {
  uint64_t bytes = 0;
  Bandwidth read;   // GB/s
  Bandwidth write;  // GB/s
  Bandwidth copy;   // GB/s, read plus write bytes
  uint64_t checksum = 0;
};

struct CurvePoint {
  uint32_t second = 0;
  double mbs = 0;
};
// The fewest points of a sustained write that the charts draw as a curve: a
// fast disk writes the whole file in two or three seconds.
inline constexpr size_t kMinCurvePoints = 3;

struct DiskResult {
  uint64_t file_mb = 0;
  Bandwidth write;  // MB/s
  Bandwidth read;   // MB/s
  double read_q1_iops = 0;
  double write_q1_iops = 0;
  double read_q32_iops = 0;
  double write_q32_iops = 0;
  double mixed70_read30_write_mbs = 0;
  double sequential_write_mbs = 0;
  std::vector<CurvePoint> sequential_curve;
  bool unbuffered = false;
  SampleStat random_stat;
  SampleStat sequential_stat;
  std::string random_hash;
  std::string sequential_hash;
  std::string dir;
};

struct GpuResult {
  std::string device;
  std::string backend;
  uint32_t vram_gb = 0;
  Bandwidth fp32;    // GFLOP/s
  Bandwidth fp16;    // GFLOP/s
  Bandwidth matmul;  // GFLOP/s
  Bandwidth copy;    // GB/s
  Bandwidth host_transfer;  // GB/s
  double texture_fill_gpixs = 0;
  bool has_f16 = false;
  std::optional<std::string> f16_unavailable_reason;
  // Set when the device was lost or stopped answering during the section:
  // every figure still zero was not measured, for this reason.
  std::optional<std::string> device_failure_reason;
};

struct FpsScene {
  std::string name;
  double avg = 0;
  double low1 = 0;
  uint32_t frames = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string resolution;
  double p99_frame_time_ms = 0;
  double clock_mhz = 0;  // a CPU clock, not a GPU clock
  std::string thermal_state;
  double spread_percent = 0;
};

struct UnavailableScene {
  std::string name;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string resolution;
  std::string reason;
};

struct FpsResult {
  std::string device;
  std::vector<FpsScene> scenes;
  std::optional<FpsScene> sustained;
  double sustained_stability_percent = 0;
  std::vector<UnavailableScene> unavailable_scenes;
};

struct Preflight {
  uint32_t background_cpu_percent = 0;
  bool vm_detected = false;
  bool firmware_virtualization = false;
  uint64_t free_disk_gb = 0;
  bool disk_space_ok = false;
  std::string power_source;
  std::string thermal_state;
  bool low_power_mode = false;
};

struct SustainedSummary {
  double cpu_multi = 0;
  double cpu_stability_percent = 0;
  std::string fps_scene;
  double fps_avg = 0;
  double fps_stability_percent = 0;
};

struct LatencyPoint {
  uint64_t block_bytes = 0;
  double latency_ns = 0;
  std::string tier;
};

struct CacheTier {
  std::string tier;
  uint64_t bytes = 0;
  double bandwidth_gbs = 0;
};

struct MemoryDetail {
  double read = 0;
  double write = 0;
  double copy = 0;
  std::vector<LatencyPoint> latency;
  std::vector<CacheTier> cache_tiers;
  std::string output_hash;
};

struct CachePoint {
  uint64_t bytes = 0;
  double latency_ns = 0;
};

struct CacheLatency {
  std::string method;
  std::vector<CachePoint> points;
  std::string output_hash;
};

struct DecodePoint {
  uint64_t bytes = 0;
  std::optional<double> bandwidthGBs;
  std::string method;
};

struct PrefillShape {
  uint32_t promptTokens = 0;
  std::optional<double> gemmGflops;
  std::optional<double> prefillToks;
  std::string method;
};

// Share of the memory bandwidth that decoding a model achieves: the modeled
// LLM figures and the model-size table both assume it.
inline constexpr double kDecodeEfficiency = 0.7;

// The only record with camel-case field names; they are its JSON keys.
struct LlmEstimate {
  std::optional<double> llmPrefillToks;
  std::optional<double> llmDecodeToks8B;
  std::optional<double> llmDecodeToks70B;
  std::string llmModel;
  std::string llmMethod;
  std::string llmFormula;
  std::optional<double> llmPrefillGflops;
  std::optional<double> llmDecodeBandwidthGBs;
  std::optional<uint64_t> llmDecodeBufferBytes;
  std::vector<DecodePoint> llmDecodePoints;
  std::vector<PrefillShape> llmPrefillShapes;
  std::optional<std::string> llmPrefillUnavailableReason;
  std::optional<std::string> llmDecodeUnavailableReason;
};

struct CpuPack {
  double integer_mops = 0;
  double compression_mbs = 0;
  double aes_gbs = 0;
  double sha_mbs = 0;
  bool outputs_verified = false;
  KernelStat integer_stat;
  KernelStat compression_stat;
  KernelStat aes_stat;
  KernelStat sha_stat;
  std::string integer_hash;
  std::string compression_hash;
  std::string aes_hash;
  std::string sha_hash;
};

struct InferenceProxies {
  double int8_gops = 0;
  double fp16_gops = 0;
  double int8_mae = 0;
  double fp16_mae = 0;
  bool tolerance_ok = false;
  KernelStat int8_stat;
  KernelStat fp16_stat;
  std::string int8_hash;
  std::string fp16_hash;
};

struct GpuTransfer {
  double bandwidth_gbs = 0;
  double texture_fill_gpixs = 0;
  std::string label;
  bool unified_memory = false;
  std::string copy_hash;
};

struct DiskExtended {
  double read_q1_iops = 0;
  double write_q1_iops = 0;
  double read_q32_iops = 0;
  double write_q32_iops = 0;
  double mixed70_read30_write_mbs = 0;
  double sequential_write_mbs = 0;
  std::vector<CurvePoint> sequential_curve;
  bool unbuffered = false;
  KernelStat random_stat;
  KernelStat sequential_stat;
  std::string random_hash;
  std::string sequential_hash;
};

using NamedKernelStat = std::pair<std::string, KernelStat>;
using NamedHash = std::pair<std::string, std::string>;

struct ExpandedResults {
  SustainedSummary sustained;
  std::vector<NamedKernelStat> kernel_stats;
  MemoryDetail memory;
  CacheLatency cache_latency;
  LlmEstimate llm;
  CpuPack cpu_pack;
  InferenceProxies inference;
  GpuTransfer gpu_transfer;
  DiskExtended disk_extended;
  std::vector<NamedHash> output_hashes;
  std::vector<std::string> spread_flags;
};

struct RunSeed {
  std::string id;
  std::string seed;
  std::string issued_at;
  std::string expires_at;
  uint64_t min_elapsed_seconds = 0;
};

// Other programs' share of the whole processor during one part of the run,
// kept only where it passed kSharedProcessorPercent (core/shared_processor.h).
struct SharedProcessor {
  std::string during;  // "preflight" or a section name
  double other_percent = 0;
  friend bool operator==(const SharedProcessor&, const SharedProcessor&) = default;
};

struct RunReport {
  CpuResult cpu;
  MemoryResult memory;
  std::optional<DiskResult> disk;
  std::optional<GpuResult> gpu;
  std::optional<FpsResult> fps;
  double seconds = 0;  // from the end of pre-flight to the end of the last test
  Preflight preflight;
  ExpandedResults expanded;
  RunSeed seed;
  // The sections the run was asked for, and those whose steps ran to their
  // end (a section that failed to measure counts as run). Both hold every
  // section in a standard run that was not stopped.
  SectionSet sections;
  SectionSet measured;
  bool stopped = false;  // stopped by its user before the end
  // The tasks of the chosen sections that the stop kept from finishing, in
  // run order; their sections keep the figures of the tasks that finished.
  std::vector<TaskId> stopped_tasks;
  // The parts of the run during which other work took a share of the
  // processor worth telling; empty on a quiet machine.
  std::vector<SharedProcessor> shared_processor;
  // A sitting of several rounds (--rounds): each round's own report, in run
  // order, and this report's figures are their medians. Empty for one run.
  std::vector<RunReport> rounds;
};

}  // namespace hv
