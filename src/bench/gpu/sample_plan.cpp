#include "bench/gpu/sample_plan.h"

#include <algorithm>
#include <cmath>

namespace hv {
namespace {

bool usable(double seconds) { return std::isfinite(seconds) && seconds > 0; }

}  // namespace

std::optional<double> dispatch_seconds(std::span<const WarmupTime> warmups) {
  std::optional<double> best;
  for (const WarmupTime& w : warmups) {
    if (w.dispatches == 0 || !usable(w.seconds)) continue;
    const double each = w.seconds / w.dispatches;
    if (!best || each < *best) best = each;
  }
  return best;
}

uint32_t repeats_per_sample(std::optional<double> seconds, double min_sample_seconds) {
  if (!seconds || !usable(*seconds) || !(*seconds < min_sample_seconds)) return 1;
  const double k = std::ceil(min_sample_seconds / *seconds);
  return k >= double(kMaxRepeats) ? kMaxRepeats : std::max<uint32_t>(uint32_t(k), 1);
}

std::vector<RowBlock> row_blocks(uint32_t rows, std::optional<double> seconds_per_row, double max_block_seconds) {
  std::vector<RowBlock> blocks;
  if (rows == 0) return blocks;
  uint32_t count = rows;  // one row each while the time is unknown
  if (seconds_per_row && std::isfinite(*seconds_per_row) && *seconds_per_row >= 0) {
    const double per_block = std::floor(max_block_seconds / *seconds_per_row);  // +inf for a time of 0
    // NaN (a bound of 0 over a time of 0) counts as one row.
    const double rows_per_block = per_block >= double(rows) ? double(rows) : per_block >= 1 ? per_block : 1.0;
    count = uint32_t(std::ceil(double(rows) / rows_per_block));
  }
  // `count` blocks, the first `rows % count` of them one row longer.
  const uint32_t base = rows / count;
  const uint32_t longer = rows % count;
  uint32_t first = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t n = base + (i < longer ? 1 : 0);
    blocks.push_back({first, n});
    first += n;
  }
  return blocks;
}

SamplePlan plan_samples(std::span<const WarmupTime> warmups, uint32_t rows, const SampleTiming& timing) {
  const std::optional<double> each = dispatch_seconds(warmups);
  if (rows > 0) {
    std::optional<double> per_row;
    if (each) per_row = *each / rows;
    std::vector<RowBlock> blocks = row_blocks(rows, per_row, timing.max_block_seconds);
    if (blocks.size() > 1) return {1, std::move(blocks)};
  }
  return {repeats_per_sample(each, timing.min_sample_seconds), {}};
}

}  // namespace hv
