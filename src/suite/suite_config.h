#pragma once
// Sizes, counts and durations of every measurement. The defaults are the
// standard run; the program always uses them, tests shrink them.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "bench/cpu/cpu_config.h"
#include "bench/disk/disk_config.h"
#include "bench/fps/fps_config.h"
#include "bench/gpu/gpu_config.h"
#include "bench/memory/memory_config.h"
#include "platform/cpu_usage.h"

namespace hv {

struct PreflightConfig {
  int load_samples = 5;
  std::chrono::milliseconds sample_interval{1000};
};

struct SuiteConfig {
  // Root of the system fact sources ("/" in the program, a fixture tree in tests).
  std::filesystem::path root = "/";
  PreflightConfig preflight;
  // Reads the processor's times at the edges of each part of the run, to
  // tell whether other work shared it; empty reads the system's (under
  // `root`). Tests give a machine that is busy when they say.
  std::function<std::optional<platform::ProcessorSample>()> sample_processor;
  CpuBurstConfig cpu;
  RamConfig ram;
  CpuSustainedConfig cpu_sustained;
  LatencyConfig latency;
  CpuPackConfig cpu_pack;
  InferenceConfig inference;
  DiskConfig disk;
  GpuConfig gpu;
  FpsConfig fps;
};

}  // namespace hv
