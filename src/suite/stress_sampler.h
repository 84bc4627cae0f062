#pragma once
// The stability test's timeline: one point per period, taken on a thread of
// its own so that the rounds' length does not set the timeline's.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/sensors.h"
#include "suite/stress.h"

namespace hv {

class StressSampler {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts sampling at once; `on_point` (optional) gets each point on the
  // sampling thread.
  StressSampler(const StressConfig& config, Clock::time_point t0, std::function<void(const StressPoint&)> on_point);
  ~StressSampler();
  StressSampler(const StressSampler&) = delete;
  StressSampler& operator=(const StressSampler&) = delete;

  void begin_round(int round);
  // The round's rates stand in the timeline until the next round ends.
  void end_round(const StressRound& round);
  void set_errors(size_t errors);
  // Stops the thread, adds a last point at the end, and hands the timeline over.
  std::vector<StressPoint> finish();

 private:
  void loop();
  void take_point();  // the caller holds mutex_

  const StressConfig& config_;
  Clock::time_point t0_;
  std::function<void(const StressPoint&)> on_point_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  int round_ = 0;
  std::optional<double> cpu_mwork_s_;
  std::optional<double> memory_gbs_;
  std::optional<double> gpu_gflops_;
  std::optional<double> raster_fps_;
  uint64_t errors_ = 0;
  platform::TemperatureReader temperatures_;
  std::vector<platform::EnergyCounter> energy_;
  Clock::time_point energy_at_{};
  std::vector<StressPoint> timeline_;
  std::thread thread_;  // last: it stops before the state it reads goes
};

// Mean and maximum of the processors' clocks; none without readings.
std::optional<double> mean_clock_mhz(const std::vector<uint32_t>& clocks);
std::optional<double> max_clock_mhz(const std::vector<uint32_t>& clocks);

// Power over the period between two readings of the same counters: the sum
// of their energy deltas over the time; none when the counters differ, a
// delta is unknown, or no time passed.
std::optional<double> package_watts(const std::vector<platform::EnergyCounter>& before,
                                    const std::vector<platform::EnergyCounter>& after, double seconds);

}  // namespace hv
