#pragma once
// How a GPU measurement's samples are submitted, chosen from its warm-ups.
//
// A sample is timed on the host around submission and fence wait. On a
// current discrete card one dispatch of the FP32 kernel is about a
// millisecond and a copy or fill a fraction of one, the same order as the
// submit-and-wait round trip (tens to hundreds of microseconds), and a card
// that comes out of the CPU and disk sections idle is still at low clocks
// for its first milliseconds of work. On the software renderer the same
// dispatches take from a few milliseconds (copy, fill on many cores) to
// seconds. So a measurement warms up for a time as well as for its count,
// and each timed sample records k identical dispatches in one submission,
// k chosen so that the sample lasts at least `min_sample_seconds`; the
// sample's time is the submission's over k, so a rate is still the work of
// one dispatch over the time of one. Where one dispatch already lasts that
// long, k is 1 and nothing changes.
//
// On a graphics card, a matrix multiply whose one dispatch would outlast
// what a display driver allows (Windows resets a GPU whose dispatch runs past
// about 2 s) is cut into blocks of workgroup rows, one submission each, none
// estimated above `max_block_seconds`; the dispatch's time is the sum of its
// blocks.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace hv {

// At least this much back-to-back GPU work before the timed samples.
inline constexpr double kWarmupSeconds = 1.0;
// A timed sample lasts at least this long.
inline constexpr double kMinSampleSeconds = 0.020;
// No single submission of a matrix multiply is planned longer than this: a
// twentieth of the display drivers' 2 s limit, so that a device ten times
// slower than its warm-ups suggested is still inside it.
inline constexpr double kMaxBlockSeconds = 0.100;
// More repeats than this would mean a dispatch under a microsecond, which no
// device runs; the bound keeps a command buffer small when a time is bogus.
inline constexpr uint32_t kMaxRepeats = 65536;

struct SampleTiming {
  double warmup_seconds = kWarmupSeconds;
  double min_sample_seconds = kMinSampleSeconds;
  double max_block_seconds = kMaxBlockSeconds;
};

// One warm-up submission: how many dispatches it held and how long it took.
struct WarmupTime {
  uint32_t dispatches = 1;
  double seconds = 0;
};

// The time of one dispatch as the warm-ups show it: the shortest per-dispatch
// time over the warm-ups with a positive, finite time (the later warm-ups run
// at the card's working clocks and carry the least submission overhead per
// dispatch). None without such a warm-up.
std::optional<double> dispatch_seconds(std::span<const WarmupTime> warmups);

// k: 1 when one dispatch lasts `min_sample_seconds` or more or its time is
// unknown; otherwise the fewest dispatches whose estimated time reaches
// `min_sample_seconds`, at most kMaxRepeats.
uint32_t repeats_per_sample(std::optional<double> dispatch_seconds, double min_sample_seconds);

// Consecutive workgroup rows dispatched as one submission.
struct RowBlock {
  uint32_t first_row = 0;
  uint32_t rows = 0;
};

// Blocks covering `rows` workgroup rows, each estimated at no more than
// `max_block_seconds` when one row takes `seconds_per_row`, as few as that
// allows and of equal size within one row. One block for the whole grid when
// it fits; one row per block when the time per row is unknown (not a
// positive finite number: nothing has run yet), so that a first dispatch on
// an unknown device is the smallest it can be. Empty for 0 rows.
std::vector<RowBlock> row_blocks(uint32_t rows, std::optional<double> seconds_per_row, double max_block_seconds);

// How the samples of one measurement are submitted.
struct SamplePlan {
  uint32_t repeats = 1;          // dispatches per submission
  std::vector<RowBlock> blocks;  // one submission each; empty: the whole grid in one
};

// The plan from the warm-ups so far. `rows` is the number of workgroup rows
// of a grid that may be split into blocks, 0 for one that may not. A split
// dispatch is long, so it is never repeated.
SamplePlan plan_samples(std::span<const WarmupTime> warmups, uint32_t rows, const SampleTiming& timing);

// How one measurement's timed samples were submitted, for a benchmark to
// print: the record keeps none of it (its figures are per dispatch).
struct SeriesReport {
  std::string_view measurement;  // "fp32", "copy", "gemm 4096", ...
  uint32_t repeats = 1;
  size_t blocks = 1;
  std::span<const double> dispatch_seconds;  // the timed samples, per dispatch
};
using SeriesObserver = std::function<void(const SeriesReport&)>;

}  // namespace hv
