#pragma once
// A stored run as its page shows it: the upload document read once into
// plain fields. A member that is missing or of another type reads as absent
// (an empty text, no number, false), so a page is drawn from any stored
// document, also one kept under older checks.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json_reader.h"

namespace hv::server {

struct RunView {
  struct Preflight {
    std::string powerSource;
    std::string thermalState;
    bool vmDetected = false;
    bool lowPowerMode = false;
    bool diskSpaceOk = false;
  };
  struct Llm {
    std::optional<double> prefillToks, decodeToks8B, decodeToks70B;
    std::string model, method, prefillUnavailableReason, decodeUnavailableReason;
  };
  struct FpsScene {
    std::string name;
    std::optional<double> width, height, avg, low1, p99FrameTimeMs;
  };
  struct LadderPoint {
    std::optional<double> blockBytes, latencyNs;
    std::string tier;
  };
  struct CacheTier {
    std::string tier;
    std::optional<double> bytes, bandwidthGBs;
  };
  struct Point {
    std::optional<double> x, y;
  };
  struct KernelStat {
    std::string name;
    std::optional<double> median, spreadPercent, seconds;
    bool flagged = false;
  };
  struct UnavailableTest {
    std::string test, section, reason, detail;
  };

  std::string appVersion, testVersion, chip, os, osVersion, gpu;
  std::optional<std::string> gpuMemory;  // absent: no Vulkan compute device
  std::string ramModules, boardModel, boardVendor, ssdModel;
  std::optional<double> ramGB, ramSpeed, cores, perfCores, effCores, diskGB, backgroundCpuPercent, runDurationSeconds;
  Preflight preflight;
  bool diskSection = false;

  std::map<std::string, double, std::less<>> scores;  // finite scores by name
  Llm llm;
  std::vector<FpsScene> fpsScenes;
  std::vector<UnavailableTest> unavailableTests;

  std::optional<double> sustainedCpuMulti, sustainedCpuStabilityPercent, sustainedFpsAvg,
      sustainedFpsStabilityPercent;
  std::string sustainedFpsScene;
  std::optional<double> integerMops, compressionMBs, aesGBs, shaMBs, int8Gops, fp16Gops;
  std::vector<LadderPoint> ladder;
  std::vector<CacheTier> cacheTiers;
  std::string sweepMethod;
  std::vector<Point> sweep;  // bytes, ns
  std::optional<double> readQ1Iops, writeQ1Iops, readQ32Iops, writeQ32Iops, mixed70Read30WriteMBs;
  bool unbuffered = false;
  std::vector<Point> writeCurve;  // second, MB/s
  std::optional<double> transferGBs, textureFillGPixs;
  std::string transferLabel;
  bool unifiedMemory = false;
  std::vector<KernelStat> kernelStats;

  std::optional<double> score(std::string_view name) const {
    auto it = scores.find(name);
    return it == scores.end() ? std::nullopt : std::optional(it->second);
  }
};

// Reads every member the page shows in one pass over each object.
RunView read_run_view(const JsonNode& document);

}  // namespace hv::server
