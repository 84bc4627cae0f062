#include "suite/stress_sampler.h"

#include <algorithm>
#include <numeric>

namespace hv {

std::optional<double> mean_clock_mhz(const std::vector<uint32_t>& clocks) {
  if (clocks.empty()) return std::nullopt;
  return std::accumulate(clocks.begin(), clocks.end(), 0.0) / double(clocks.size());
}

std::optional<double> max_clock_mhz(const std::vector<uint32_t>& clocks) {
  if (clocks.empty()) return std::nullopt;
  return double(*std::max_element(clocks.begin(), clocks.end()));
}

std::optional<double> package_watts(const std::vector<platform::EnergyCounter>& before,
                                    const std::vector<platform::EnergyCounter>& after, double seconds) {
  if (before.empty() || before.size() != after.size() || !(seconds > 0)) return std::nullopt;
  double joules = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i].name != after[i].name) return std::nullopt;
    const auto uj = platform::energy_delta_uj(before[i].energy_uj, after[i].energy_uj, after[i].max_energy_range_uj);
    if (!uj) return std::nullopt;
    joules += double(*uj) / 1e6;
  }
  return joules / seconds;
}

StressSampler::StressSampler(const StressConfig& config, Clock::time_point t0,
                             std::function<void(const StressPoint&)> on_point)
    : config_(config), t0_(t0), on_point_(std::move(on_point)), temperatures_(config_.sensor_root) {
  energy_ = platform::read_package_energy(config_.sensor_root);
  energy_at_ = Clock::now();
  thread_ = std::thread([this] { loop(); });
}

StressSampler::~StressSampler() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void StressSampler::begin_round(int round) {
  std::lock_guard lock(mutex_);
  round_ = round;
}

void StressSampler::end_round(const StressRound& round) {
  std::lock_guard lock(mutex_);
  cpu_mwork_s_ = round.cpu_mwork_s;
  memory_gbs_ = round.memory_gbs;
  gpu_gflops_ = round.gpu_gflops;
  raster_fps_ = round.raster_fps;
}

void StressSampler::set_errors(size_t errors) {
  std::lock_guard lock(mutex_);
  errors_ = errors;
}

void StressSampler::take_point() {
  StressPoint p;
  const auto now = Clock::now();
  p.seconds = std::chrono::duration<double>(now - t0_).count();
  p.round = round_;
  p.cpu_mwork_s = cpu_mwork_s_;
  p.memory_gbs = memory_gbs_;
  p.gpu_gflops = gpu_gflops_;
  p.raster_fps = raster_fps_;
  const std::vector<uint32_t> clocks = platform::processor_clocks_mhz(config_.sensor_root);
  p.clock_mhz = mean_clock_mhz(clocks);
  p.clock_max_mhz = max_clock_mhz(clocks);
  p.temperatures = temperatures_.read();
  std::vector<platform::EnergyCounter> energy = platform::read_package_energy(config_.sensor_root);
  p.package_watts = package_watts(energy_, energy, std::chrono::duration<double>(now - energy_at_).count());
  energy_ = std::move(energy);
  energy_at_ = now;
  p.errors = errors_;
  timeline_.push_back(p);
  if (on_point_) on_point_(timeline_.back());
}

void StressSampler::loop() {
  std::unique_lock lock(mutex_);
  const auto period =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(config_.sample_seconds));
  for (auto next = t0_ + period;; next += period) {
    if (wake_.wait_until(lock, next, [this] { return stopping_; })) return;
    take_point();
  }
}

std::vector<StressPoint> StressSampler::finish() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  take_point();
  return std::move(timeline_);
}

}  // namespace hv
