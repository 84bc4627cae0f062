#pragma once
// The stability test: the machine loaded in rounds for as long as asked, every
// result of every round checked against a reference computed from the same
// seed, and a timeline of rates, clocks, temperatures and power once a second.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/cpu/checked_kernels.h"
#include "bench/fps/raster_stress.h"
#include "bench/gpu/gpu_config.h"
#include "core/progress.h"
#include "platform/sensors.h"

namespace hv {

inline constexpr int kStressMinMinutes = 1;
inline constexpr int kStressMaxMinutes = 1440;

// The parts a stability test can load.
struct StressSections {
  bool cpu = true;
  bool memory = true;
  bool gpu = true;  // when a Vulkan device is present
};

struct StressConfig {
  double seconds = 60;
  StressSections sections;
  unsigned workers = 0;               // 0: one per processor
  double kernel_seconds = 0.4;        // one worker's time on each CPU kernel per round
  uint64_t ram_bytes = 0x10000000;    // each of the RAM pass's two buffers, as the RAM test has them
  double ram_seconds = 1.0;           // the RAM passes of one round
  // The GPU's share of a round: series of the FP32 kernel repeated for this
  // long, then one checked copy of gpu_copy_bytes. The kernel runs an eighth
  // of the benchmark's iterations, so that one series on a software device
  // (about 20 ms a dispatch on 15 cores) stays well inside the share.
  double gpu_seconds = 2.0;
  GpuConfig gpu = [] {
    GpuConfig c;
    c.flops_iterations /= 8;
    return c;
  }();
  uint64_t gpu_copy_bytes = 64ull << 20;
  // Then the raster share: the FPS section's scene rendered off screen for
  // this long, and one fixed frame of it read back and checked. As long as
  // the FP32 share, so that the GPU's compute and raster paths carry its load
  // alike. A 1080p frame lasts a few milliseconds on a graphics card, and
  // about 0.4 s on the software renderer on 15 busy cores, where the share
  // holds a handful of frames; their rate is frames over their own time, so
  // it is not rounded to the share's length either way.
  double raster_seconds = 2.0;
  RasterStressConfig raster;
  // Round r uses seed r mod this count, whose references are computed once
  // before the first round, one seed per thread.
  unsigned reference_seeds = 4;
  double sample_seconds = 1.0;        // timeline period
  double minute_seconds = 60;         // the bins of the rate's stability
  bool stop_on_error = false;
  // Off only to measure what checking costs: no digests are folded and no
  // result is compared.
  bool check = true;
  uint64_t seed = 0x2545F4914F6CDD1Dull;
  std::filesystem::path sensor_root = "/";
  // Test seam: true flips one bit of what that worker produced with that
  // kernel (a CPU kernel's label, "RAM pass" with worker kRamWorker, or a
  // label of the GPU's with worker kGpuWorker) in that round.
  std::function<bool(int round, std::string_view kernel, unsigned worker)> corrupt;
};

// The worker numbers of the RAM pass and the GPU in errors and in the seam.
inline constexpr unsigned kRamWorker = ~0u;
inline constexpr unsigned kGpuWorker = ~1u;
inline constexpr std::string_view kRamPassLabel = "RAM pass";
inline constexpr std::string_view kGpuCopyLabel = "GPU copy";
inline constexpr std::string_view kRasterLabel = "raster";

// One result that differed from its reference.
struct StressError {
  int round = 0;
  std::string kernel;   // a CPU kernel's label, "RAM pass", "GPU copy" or "raster"
  unsigned worker = 0;  // the worker's index, kRamWorker or kGpuWorker
  // The processor the worker was bound to, as the system numbers it; none
  // when it could not be bound (the scheduler then chose).
  std::optional<unsigned> processor;
  double seconds = 0;  // since the start
};

struct StressRound {
  int round = 0;
  double start_seconds = 0;
  double end_seconds = 0;
  std::optional<double> cpu_mwork_s;  // the work kernel, summed over workers
  std::optional<double> memory_gbs;   // bytes written, copied and read over the RAM passes' time
  std::optional<double> gpu_gflops;   // the FP32 kernel's median over the round
  std::optional<double> raster_fps;   // the raster share's frames over their time
  // Other programs' share of the whole processor during the round, in percent.
  std::optional<double> others_percent;
  std::array<double, kCheckedKernels.size()> kernel_rates{};  // units per second, summed over workers
};

// One point of the timeline; what the machine does not offer is absent.
struct StressPoint {
  double seconds = 0;
  int round = 0;  // the round under way
  std::optional<double> cpu_mwork_s;  // of the latest finished round
  std::optional<double> memory_gbs;
  std::optional<double> gpu_gflops;
  std::optional<double> raster_fps;
  std::optional<double> clock_mhz;      // mean over the processors
  std::optional<double> clock_max_mhz;  // the fastest processor
  std::vector<platform::TemperatureSensor> temperatures;
  std::optional<double> package_watts;  // over the last period, all packages
  uint64_t errors = 0;
};

struct StressRun {
  StressConfig config;  // as run, with the worker count filled in
  CheckedWork work;     // per worker and round
  std::vector<StressRound> rounds;
  std::vector<StressPoint> timeline;
  std::vector<StressError> errors;
  double seconds = 0;
  bool stopped = false;  // a stop came before the time was up
  bool stopped_on_error = false;
  std::vector<std::string> notes;  // why a part could not be loaded
  std::string gpu_name;            // the device of the GPU part, when it ran
  std::string raster_scene;        // the scene of the GPU's raster share, when it ran
  FpsResolution raster_resolution;
};

// Called from the sampling thread with each new point, and from the caller's
// thread with the run's stage ("computing the reference results").
struct StressSink {
  std::function<void(const StressPoint&)> point;
  std::function<void(std::string_view)> stage;
};

// Runs the test on the calling thread (its workers on threads of their own),
// until the time is up, a stop is asked for, or (with stop_on_error) the
// first error. Never throws for a measurement's failure; an exhausted heap
// ends the test early with what it has.
StressRun run_stress(const StressConfig& config, const StressSink& sink, const StopFlag* stop);

}  // namespace hv
