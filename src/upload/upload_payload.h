#pragma once
// The record a finished run is published as: the machine summary, the run's
// figures in the results server's schema, and the scores. Member names are the
// keys of the upload document and are declared in its order.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/product.h"
#include "core/run_report.h"
#include "facts/machine_facts.h"

namespace hv {

struct SectionStatus {
  bool cpu = false;
  bool gpu = false;
  bool ram = false;
  bool disk = false;
};

// A figure this hardware could not produce: `test` is its name among the scores.
struct UnavailableTest {
  std::string test;
  std::string section;
  std::string reason;
  std::string detail;
};

struct PayloadPreflight {
  bool vmDetected = false;
  bool firmwareVirtualization = false;
  uint64_t freeDiskGB = 0;
  bool diskSpaceOk = false;
  std::string powerSource;
  std::string thermalState;
  bool lowPowerMode = false;
};

struct PayloadSustained {
  double cpuMulti = 0;
  double cpuStabilityPercent = 0;
  std::string fpsScene;
  double fpsAvg = 0;
  double fpsStabilityPercent = 0;
};

struct PayloadKernelStat {
  double median = 0;
  double spreadPercent = 0;
  double seconds = 0;
  bool flagged = false;
};

struct PayloadLatencyPoint {
  uint64_t blockBytes = 0;
  double latencyNs = 0;
  std::string tier;
};

struct PayloadCacheTier {
  std::string tier;
  uint64_t bytes = 0;
  double bandwidthGBs = 0;
};

struct PayloadCachePoint {
  uint64_t bytes = 0;
  double latencyNs = 0;
};

struct PayloadCacheSweep {
  std::string method;
  std::vector<PayloadCachePoint> points;
};

struct PayloadCpuPack {
  double integerMops = 0;
  double compressionMBs = 0;
  double aesGBs = 0;
  double shaMBs = 0;
  bool outputsVerified = false;
};

struct PayloadInference {
  double int8Gops = 0;
  double fp16Gops = 0;
  bool toleranceOk = false;
  double int8Mae = 0;
  double fp16Mae = 0;
};

struct PayloadFpsScene {
  std::string name;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string resolution;
  double avg = 0;
  double low1 = 0;
  double p99FrameTimeMs = 0;
  double clockMHz = 0;
  std::string thermalState;
};

struct PayloadGpuTransfer {
  double bandwidthGBs = 0;
  double textureFillGPixs = 0;
  std::string label;
  bool unifiedMemory = false;
};

struct PayloadRandom4k {
  double readQ1Iops = 0;
  double writeQ1Iops = 0;
  double readQ32Iops = 0;
  double writeQ32Iops = 0;
  double mixed70Read30WriteMBs = 0;
};

struct PayloadCurvePoint {
  uint32_t second = 0;
  double MBs = 0;
};

struct PayloadSequentialWrite {
  uint64_t bytes = 0;  // the sustained test's target, not the bytes written
  bool unbuffered = false;
  std::vector<PayloadCurvePoint> curve;
};

struct PayloadDiskExtended {
  PayloadRandom4k random4k;
  PayloadSequentialWrite sequentialWrite;
};

// Optional members are left out of the document when absent.
struct UploadScores {
  double cpuSingle = 0;
  double cpuMulti = 0;
  double cpuScale = 0;
  double fp32 = 0;
  std::optional<double> fp16;
  double matmul = 0;
  double gpuCopy = 0;
  double ramRead = 0;
  double ramWrite = 0;
  double ramCopy = 0;
  double diskWrite = 0;
  double diskRead = 0;

  std::optional<double> fpsInstancingAvg;
  std::optional<double> fpsInstancingLow;
  std::optional<double> fpsOverdrawAvg;
  std::optional<double> fpsOverdrawLow;
  std::optional<double> fpsLightingAvg;
  std::optional<double> fpsLightingLow;
  std::optional<double> fpsParticlesAvg;
  std::optional<double> fpsParticlesLow;
  std::optional<double> fpsRtReflectionsAvg;
  std::optional<double> fpsRtReflectionsLow;
  std::optional<double> fpsRtShadowsAvg;
  std::optional<double> fpsRtShadowsLow;

  double cpuMultiSustained = 0;
  double cpuSustainedStabilityPercent = 0;
  double fpsInstancingSustainedAvg = 0;
  double fpsInstancingSustainedStabilityPercent = 0;
  double cpuIntegerMops = 0;
  double cpuCompressionMBs = 0;
  double cpuAesGBs = 0;
  double cpuShaMBs = 0;
  double inferenceInt8Gops = 0;
  double inferenceFp16Gops = 0;
  double memoryLatencyL1Ns = 0;
  double memoryLatencyL2Ns = 0;
  double memoryLatencyL3Ns = 0;
  double memoryLatencyDramNs = 0;
  double cacheL1GBs = 0;
  double cacheL2GBs = 0;
  double cacheL3GBs = 0;
  double cacheDramGBs = 0;
  double gpuHostTransferGBs = 0;
  double gpuTextureFillGPixs = 0;
  double disk4kReadQ1Iops = 0;
  double disk4kWriteQ1Iops = 0;
  double disk4kReadQ32Iops = 0;
  double disk4kWriteQ32Iops = 0;
  double diskMixed70Read30WriteMBs = 0;
  double diskSequentialWriteMBs = 0;

  std::optional<double> fpsInstancingP99Ms;
  std::optional<double> fpsOverdrawP99Ms;
  std::optional<double> fpsLightingP99Ms;
  std::optional<double> fpsParticlesP99Ms;

  // "fpsRtShadows4KLow" -> figure; std::map keeps the names in byte order.
  std::map<std::string, double> perResolution;
};

struct UploadPayload {
  uint32_t schema = 2;
  std::string appVersion{kAppVersion};
  std::string testVersion{kTestVersion};
  std::string machineId;
  std::string nonce;
  uint64_t issuedAt = 0;
  double runDurationSeconds = 0;
  uint32_t backgroundCpuPercent = 0;
  SectionStatus sectionStatus;
  std::vector<UnavailableTest> unavailableTests;
  PayloadPreflight preflight;
  std::string chip;
  std::string cpuBrand;
  std::string gpu;
  std::string gpuCores;
  std::string os;
  std::string osVersion;
  uint64_t cores = 0;
  uint32_t perfCores = 0;
  uint32_t effCores = 0;
  uint64_t ramGB = 0;
  uint64_t diskGB = 0;
  std::string boardModel;
  std::string boardVendor;
  std::string ramModules;
  uint32_t ramSpeed = 0;
  std::string gpuMemory;
  std::string ssdModel;
  std::string seedId;
  std::string seed;
  std::map<std::string, std::string> outputHashes;
  PayloadSustained sustained;
  std::map<std::string, PayloadKernelStat> kernelStats;
  std::vector<PayloadLatencyPoint> memoryLatencyLadder;
  std::vector<PayloadCacheTier> cacheTierBandwidth;
  PayloadCacheSweep cacheLatencySweep;
  LlmEstimate llm;
  PayloadCpuPack cpuPack;
  PayloadInference inference;
  std::vector<PayloadFpsScene> fpsScenes;
  PayloadGpuTransfer gpuTransfer;
  PayloadDiskExtended diskExtended;
  UploadScores scores;
};

// The three members that come from the system rather than from the run.
struct PayloadIdentity {
  std::string machineId;
  std::string nonce;     // 32 lowercase hexadecimal digits
  uint64_t issuedAt = 0;  // whole seconds since 1970-01-01 UTC
};

// This machine's identifier, a fresh nonce and the current time.
PayloadIdentity current_payload_identity();

// Never fails; changes neither input.
UploadPayload build_upload_payload(const MachineFacts& facts, const RunReport& report);
UploadPayload build_upload_payload(const MachineFacts& facts, const RunReport& report, PayloadIdentity identity);

// The first scene with exactly this name and size.
const FpsScene* find_scene(const std::vector<FpsScene>& scenes, std::string_view name, uint32_t width,
                           uint32_t height);

// round1 of the 1080p average and 1 % low of the scene, or two absent values.
std::pair<std::optional<double>, std::optional<double>> scene_avg_low(const RunReport& report, std::string_view name);

}  // namespace hv
