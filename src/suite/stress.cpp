#include "suite/stress.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "bench/gpu/gpu_stress.h"
#include "bench/memory/ram.h"
#include "core/aligned_buffer.h"
#include "core/seed.h"
#include "core/stats.h"
#include "platform/cpu_usage.h"
#include "platform/system.h"
#include "suite/stress_sampler.h"

namespace hv {
namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

uint64_t round_seed(uint64_t base, unsigned index) {
  uint64_t s = base ^ (0xD1B54A32D192ED03ull * (index + 1));
  for (int i = 0; i < 4; ++i) s = xorshift_step(s);
  return s | 1;
}

// The frame of the raster share whose picture is checked each round: a fixed
// one, as its reference is this device's own picture of it in the first
// round (rasterisation is not bit-for-bit the same across devices and
// drivers). Sixteen seconds into the animation, where every cube has turned.
constexpr uint32_t kCheckedRasterFrame = 1000;

using KernelDigests = std::array<uint64_t, kCheckedKernels.size()>;

// The reference of each seed, each on one thread of its own.
std::vector<KernelDigests> cpu_references(const std::vector<uint64_t>& seeds, const CheckedWork& work) {
  std::vector<KernelDigests> refs(seeds.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seeds.size(); ++i) {
    threads.emplace_back([&, i] {
      CheckedKernels kernels;
      for (CheckedKernel k : kCheckedKernels) refs[i][size_t(k)] = kernels.run(k, seeds[i], work.of(k));
    });
  }
  for (auto& t : threads) t.join();
  return refs;
}

// The RAM pass of one round: the write pattern of the seed into the first
// buffer, a copy into the second, and a sum over the copy.
struct RamPass {
  AlignedBuffer from;
  AlignedBuffer to;
  uint64_t cycles = 1;

  // Without `check` the copy is read by the read pass instead of summed, so
  // that both forms read it once.
  uint64_t cycle(uint64_t seed, bool check = true) {
    write_pass(from.bytes(), seed);
    std::memcpy(to.data(), from.data(), to.size());
    return check ? sum_pass(to.bytes()) : read_pass(to.bytes());
  }
  // Bytes written, copied and read by one cycle.
  double bytes_per_cycle() const { return 3.0 * double(from.size()); }
};

class StressRunner {
 public:
  StressRunner(const StressConfig& config, const StressSink& sink, const StopFlag* stop)
      : config_(config), sink_(sink), stop_(stop) {
    run_.config = config;
    if (run_.config.workers == 0) run_.config.workers = platform::processor_count();
    run_.config.reference_seeds = std::max(1u, config.reference_seeds);
  }

  StressRun run();

 private:
  bool stop_asked() const { return stop_ && stop_->load(std::memory_order_relaxed); }
  bool should_end(Clock::time_point t0) const {
    return stop_asked() || since(t0) >= config_.seconds || (config_.stop_on_error && error_count() > 0);
  }
  size_t error_count() const {
    std::lock_guard lock(mutex_);
    return run_.errors.size();
  }
  void prepare();
  void cpu_phase(int round, unsigned seed_index, StressRound& out);
  void ram_phase(int round, unsigned seed_index, StressRound& out);
  void open_gpu();
  void gpu_phase(int round, unsigned seed_index, StressRound& out);
  void raster_phase(int round, StressRound& out);
  void raster_stopped(int round, const std::string& why);
  void record_error(int round, std::string kernel, unsigned worker, std::optional<unsigned> processor);

  const StressConfig& config_;
  const StressSink& sink_;
  const StopFlag* stop_;
  StressRun run_;
  mutable std::mutex mutex_;  // guards run_.errors once the rounds start
  Clock::time_point t0_{};
  std::vector<uint64_t> seeds_;
  std::vector<KernelDigests> cpu_refs_;
  std::vector<uint64_t> ram_refs_;
  std::vector<CheckedKernels> kernels_;
  std::optional<RamPass> ram_;
  std::optional<GpuStress> gpu_;
  std::vector<uint64_t> gpu_refs_;
  std::optional<RasterStress> raster_;
  std::optional<uint64_t> raster_ref_;  // the checked frame's digest in the first round
  StressSampler* sampler_ = nullptr;  // while the rounds run
};

void StressRunner::prepare() {
  for (unsigned i = 0; i < run_.config.reference_seeds; ++i) seeds_.push_back(round_seed(config_.seed, i));
  if (config_.sections.cpu) {
    if (sink_.stage) sink_.stage("timing the CPU kernels");
    run_.work = calibrate_checked_work(config_.kernel_seconds);
    if (sink_.stage) sink_.stage("computing the reference results");
    cpu_refs_ = cpu_references(seeds_, run_.work);
    kernels_.resize(run_.config.workers);
  }
  if (config_.sections.memory) {
    try {
      ram_.emplace(RamPass{AlignedBuffer(config_.ram_bytes), AlignedBuffer(config_.ram_bytes)});
    } catch (const AllocationFailure& e) {
      run_.notes.push_back(fmt::format("The RAM pass was not run: {}.", e.what()));
      return;
    }
    const auto t = Clock::now();
    for (uint64_t s : seeds_) ram_refs_.push_back(ram_->cycle(s));
    const double per_cycle = since(t) / double(seeds_.size());
    ram_->cycles = std::max<uint64_t>(1, uint64_t(config_.ram_seconds / std::max(per_cycle, 1e-9)));
  }
  if (config_.sections.gpu) open_gpu();
}

void StressRunner::open_gpu() {
  if (sink_.stage) sink_.stage("opening the GPU");
  std::expected<GpuStress, std::string> gpu = GpuStress::open(config_.gpu_copy_bytes);
  if (!gpu) {
    run_.notes.push_back(fmt::format("The GPU was not loaded: {}.", gpu.error()));
    return;
  }
  gpu_.emplace(std::move(*gpu));
  run_.gpu_name = gpu_->device_name();
  for (uint64_t s : seeds_) gpu_refs_.push_back(copy_pattern_digest(config_.gpu_copy_bytes, s));
  std::expected<RasterStress, std::string> raster = RasterStress::open(config_.raster);
  if (!raster) {
    run_.notes.push_back(fmt::format("The GPU's raster scene was not run: {}.", raster.error()));
    return;
  }
  raster_.emplace(std::move(*raster));
  run_.raster_scene = raster_->scene_name();
  run_.raster_resolution = raster_->resolution();
}

void StressRunner::record_error(int round, std::string kernel, unsigned worker, std::optional<unsigned> processor) {
  std::lock_guard lock(mutex_);
  run_.errors.push_back({round, std::move(kernel), worker, processor, since(t0_)});
  if (sampler_) sampler_->set_errors(run_.errors.size());
}

void StressRunner::cpu_phase(int round, unsigned seed_index, StressRound& out) {
  const unsigned n = run_.config.workers;
  std::vector<std::array<double, kCheckedKernels.size()>> rates(n);
  std::vector<std::thread> threads;
  threads.reserve(n);
  for (unsigned w = 0; w < n; ++w) {
    threads.emplace_back([&, w] {
      // A worker of its own on each processor, so that an error names the
      // processor that made it.
      const std::optional<unsigned> processor = platform::pin_thread_to_processor(w);
      for (CheckedKernel k : kCheckedKernels) {
        if (stop_asked()) return;
        const auto t = Clock::now();
        uint64_t digest = kernels_[w].run(k, seeds_[seed_index], run_.work.of(k), config_.check);
        const double seconds = std::max(since(t), 1e-9);
        rates[w][size_t(k)] = double(run_.work.of(k)) * checked_units_per_operation(k) / seconds;
        if (config_.corrupt && config_.corrupt(round, checked_kernel_label(k), w)) digest ^= 1;
        if (config_.check && digest != cpu_refs_[seed_index][size_t(k)]) {
          record_error(round, std::string(checked_kernel_label(k)), w, processor);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : rates) {
    for (size_t k = 0; k < r.size(); ++k) out.kernel_rates[k] += r[k];
  }
  out.cpu_mwork_s = out.kernel_rates[size_t(CheckedKernel::Work)] / 1e6;
}

void StressRunner::ram_phase(int round, unsigned seed_index, StressRound& out) {
  const auto t = Clock::now();
  uint64_t done = 0;
  bool failed = false;  // one error per round, as a CPU worker's kernel has
  for (; done < ram_->cycles && !stop_asked(); ++done) {
    uint64_t sum = ram_->cycle(seeds_[seed_index], config_.check);
    if (config_.corrupt && config_.corrupt(round, kRamPassLabel, kRamWorker)) sum ^= 1;
    if (config_.check && !failed && sum != ram_refs_[seed_index]) {
      failed = true;
      record_error(round, std::string(kRamPassLabel), kRamWorker, std::nullopt);
    }
  }
  if (done > 0) out.memory_gbs = ram_->bytes_per_cycle() * double(done) / std::max(since(t), 1e-9) / 1e9;
}

void StressRunner::gpu_phase(int round, unsigned seed_index, StressRound& out) {
  std::vector<double> rates;
  const auto t = Clock::now();
  do {
    if (std::optional<double> rate = gpu_->fp32_gflops(config_.gpu)) rates.push_back(*rate);
  } while (since(t) < config_.gpu_seconds && !stop_asked());
  if (!rates.empty()) out.gpu_gflops = median(rates);
  std::expected<uint64_t, std::string> digest = gpu_->checked_copy(seeds_[seed_index]);
  if (!digest) {
    // A device that fails a copy is not loaded again: its figures would be
    // the failure's, and its reason stands in the notes.
    run_.notes.push_back(fmt::format("The GPU stopped in round {}: {}.", round, digest.error()));
    gpu_.reset();
    return;
  }
  uint64_t d = *digest;
  if (config_.corrupt && config_.corrupt(round, kGpuCopyLabel, kGpuWorker)) d ^= 1;
  if (config_.check && d != gpu_refs_[seed_index]) {
    record_error(round, std::string(kGpuCopyLabel), kGpuWorker, std::nullopt);
  }
}

void StressRunner::raster_stopped(int round, const std::string& why) {
  // As with the copy: a scene that failed is not rendered again.
  run_.notes.push_back(fmt::format("The GPU's raster scene stopped in round {}: {}.", round, why));
  raster_.reset();
}

void StressRunner::raster_phase(int round, StressRound& out) {
  const std::expected<double, std::string> fps = raster_->frames_per_second(config_.raster_seconds);
  if (!fps) return raster_stopped(round, fps.error());
  out.raster_fps = *fps;
  if (!config_.check) return;
  const std::expected<uint64_t, std::string> digest = raster_->frame_digest(kCheckedRasterFrame, config_.seed);
  if (!digest) return raster_stopped(round, digest.error());
  uint64_t d = *digest;
  if (config_.corrupt && config_.corrupt(round, kRasterLabel, kGpuWorker)) d ^= 1;
  if (!raster_ref_) {
    raster_ref_ = d;
  } else if (d != *raster_ref_) {
    record_error(round, std::string(kRasterLabel), kGpuWorker, std::nullopt);
  }
}

StressRun StressRunner::run() {
  prepare();
  if (stop_asked()) {
    run_.stopped = true;
    return std::move(run_);
  }
  if (sink_.stage) sink_.stage("loading");
  t0_ = Clock::now();
  StressSampler sampler(config_, t0_, sink_.point);
  {
    std::lock_guard lock(mutex_);
    sampler_ = &sampler;
  }
  for (int round = 1; !should_end(t0_); ++round) {
    const unsigned seed_index = unsigned((round - 1) % seeds_.size());
    StressRound r{round, since(t0_)};
    sampler.begin_round(round);
    const std::optional<platform::ProcessorSample> before = platform::sample_processor(config_.sensor_root);
    if (config_.sections.cpu) cpu_phase(round, seed_index, r);
    if (ram_ && !stop_asked()) ram_phase(round, seed_index, r);
    if (gpu_ && !stop_asked()) gpu_phase(round, seed_index, r);
    if (raster_ && !stop_asked()) raster_phase(round, r);
    r.end_seconds = since(t0_);
    const std::optional<platform::ProcessorSample> after = platform::sample_processor(config_.sensor_root);
    if (before && after) r.others_percent = platform::others_percent(*before, *after);
    sampler.end_round(r);
    // A round cut short by a stop measured less than its work: its rates are
    // not the machine's.
    if (!stop_asked()) run_.rounds.push_back(r);
  }
  run_.seconds = since(t0_);
  {
    std::lock_guard lock(mutex_);
    sampler_ = nullptr;
  }
  run_.timeline = sampler.finish();
  run_.stopped = stop_asked() && run_.seconds < config_.seconds;
  run_.stopped_on_error = config_.stop_on_error && !run_.errors.empty();
  return std::move(run_);
}

}  // namespace

StressRun run_stress(const StressConfig& config, const StressSink& sink, const StopFlag* stop) {
  return StressRunner(config, sink, stop).run();
}

}  // namespace hv
