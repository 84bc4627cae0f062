#pragma once
// Whether other programs shared the processor while a part of the run
// measured: a sample at each edge of the part, kept in the report when the
// others' share passed the threshold.

#include <optional>
#include <string_view>
#include <vector>

#include "core/run_report.h"
#include "platform/cpu_usage.h"
#include "suite/suite_config.h"

namespace hv {

class ProcessorWatch {
 public:
  explicit ProcessorWatch(const SuiteConfig& config) : config_(config) {}

  void begin() { start_ = sample(); }
  // The others' share since `begin`, added to `out` as `during` when it
  // passed kSharedProcessorPercent. Nothing when either sample failed.
  void end(std::string_view during, std::vector<SharedProcessor>& out);

 private:
  std::optional<platform::ProcessorSample> sample() const;

  const SuiteConfig& config_;
  std::optional<platform::ProcessorSample> start_;
};

}  // namespace hv
