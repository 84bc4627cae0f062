#include "suite/processor_watch.h"

#include "core/shared_processor.h"

namespace hv {

std::optional<platform::ProcessorSample> ProcessorWatch::sample() const {
  return config_.sample_processor ? config_.sample_processor() : platform::sample_processor(config_.root);
}

void ProcessorWatch::end(std::string_view during, std::vector<SharedProcessor>& out) {
  const std::optional<platform::ProcessorSample> stop = sample();
  if (!start_ || !stop) return;
  const double others = platform::others_percent(*start_, *stop);
  start_.reset();
  if (others > kSharedProcessorPercent) out.push_back({std::string(during), others});
}

}  // namespace hv
