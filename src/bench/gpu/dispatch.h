#pragma once
// Host-timed compute dispatches on a compute context: one command buffer in
// flight, the host clock around submission and fence wait, recording outside
// the timed interval. No timestamp queries.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "bench/gpu/compute_context.h"
#include "bench/gpu/sample_plan.h"
#include "core/run_report.h"

namespace hv {

struct GroupCounts {
  uint32_t x = 1;
  uint32_t y = 1;
  uint32_t z = 1;
};

// Every count non-zero and within the device's maxComputeWorkGroupCount.
bool groups_within_limits(const GroupCounts& groups, const std::array<uint32_t, 3>& limits);

// `groups` workgroups laid out in two dimensions: x = min(groups, x limit),
// y = ceil(groups / x). None when x is 0 or y is above the y limit.
// Kernels launched this way recover the linear index as
// gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * gl_NumWorkGroups.x * local size
// and skip indices past the end of their data.
std::optional<GroupCounts> grid_2d(uint64_t groups, const std::array<uint32_t, 3>& limits);

// A range of a buffer bound to one storage-buffer descriptor.
struct BindingRange {
  uint64_t offset = 0;
  uint64_t bytes = 0;
};

// Consecutive ranges covering `total` bytes, none above `max_range` (the
// device's maxStorageBufferRange): the whole buffer when it fits, otherwise
// ranges of the largest size under the limit that is a multiple of `granule`
// and of `offset_alignment` (the last one shorter). Empty when `total` is 0 or
// no such size exists.
std::vector<BindingRange> binding_ranges(uint64_t total, uint64_t max_range, uint64_t offset_alignment,
                                         uint64_t granule);

// One dispatch of a submission: its descriptor set and its group counts.
struct DispatchPart {
  VkDescriptorSet set = VK_NULL_HANDLE;
  GroupCounts groups;
};

// Records the dispatch, then times submission, execution and the fence wait
// on the host. None when a group count is refused (before anything is
// recorded) or any Vulkan call fails.
std::optional<double> timed_dispatch(const ComputeContext& ctx, VkPipeline pipeline, VkPipelineLayout layout,
                                     VkDescriptorSet set, const GroupCounts& groups);
// Several dispatches of one pipeline in one submission, timed as one. Used
// where the data is bound as several ranges because one binding may not
// cover it (maxStorageBufferRange); the dispatches touch disjoint ranges.
std::optional<double> timed_dispatch(const ComputeContext& ctx, VkPipeline pipeline, VkPipelineLayout layout,
                                     std::span<const DispatchPart> parts);

struct DispatchSeries {
  double sum = 0;  // seconds, of one dispatch each
  double min = 0;
  double max = 0;
  uint64_t count = 0;         // at least 3
  std::vector<double> times;  // the successful timed dispatches, in order
  // How the timed samples were submitted: dispatches per submission, and
  // the number of row blocks one dispatch was cut into (1: not cut).
  uint32_t repeats = 1;
  size_t blocks = 1;
};

// The series over the successful dispatch times (a missing entry is a
// failed dispatch): valid with at least 3 successes. min and max ignore NaN.
std::optional<DispatchSeries> series_from_times(std::span<const std::optional<double>> times);

// Called before each counted dispatch of a series with its number (from 1)
// and the count of warm-ups plus timed dispatches, outside every timed
// interval and with nothing in flight, so it may throw to end the series
// there. The warm-ups past the count (see `SampleTiming`) are not announced:
// together they last about `warmup_seconds`.
using BeforeDispatch = std::function<void(uint32_t number, uint32_t count)>;

struct SeriesOptions {
  uint32_t warmups = 0;  // at least this many warm-up submissions, untimed for the result
  uint32_t timed = 0;    // timed samples
  SampleTiming timing;
  // The grid's rows (y) are independent and the pipeline was created with
  // VK_PIPELINE_CREATE_DISPATCH_BASE_BIT, so a long dispatch may be cut into
  // row blocks. Needs exactly one part.
  bool row_blocks = false;
  // The sample's clock starts before the commands are recorded (the
  // host-timed samples of texture fill and read bandwidth).
  bool time_recording = false;
  BeforeDispatch before;
  // Told of the series' plan and times, under `name`, when it is valid.
  SeriesObserver observe;
  std::string_view name;
};

// Whether a matrix multiply on this device is cut into row blocks. A
// software renderer runs on the processor, where no display driver watches
// the length of a dispatch, and each of its submissions waits for the
// slowest of its worker threads: cut into 100 ms blocks, its GEMM lost a
// quarter to a third of its rate on a loaded machine, so it runs whole there.
bool cuts_long_dispatches(const ComputeContext& ctx);

// Warm-ups, then timed samples as `SampleTiming` describes; each sample's
// time is that of one dispatch. Stops submitting once the device has ended
// (the context's slot then holds the failure).
std::optional<DispatchSeries> run_dispatch_series(const ComputeContext& ctx, VkPipeline pipeline,
                                                  VkPipelineLayout layout, std::span<const DispatchPart> parts,
                                                  const SeriesOptions& options);
std::optional<DispatchSeries> run_dispatch_series(const ComputeContext& ctx, VkPipeline pipeline,
                                                  VkPipelineLayout layout, VkDescriptorSet set,
                                                  const GroupCounts& groups, const SeriesOptions& options);

// One sample as `plan` submits it: its dispatches repeated in one
// submission with a barrier between repeats, or its row blocks in one
// submission each. The total seconds of the submissions, or none when a
// group count is refused or a Vulkan call fails.
std::optional<double> timed_sample(const ComputeContext& ctx, VkPipeline pipeline, VkPipelineLayout layout,
                                   std::span<const DispatchPart> parts, const SamplePlan& plan,
                                   bool time_recording = false);

// Fills a whole buffer (made with TRANSFER_DST usage) with a 32-bit word and
// makes the fill visible to compute shaders, outside any timed interval. The
// measurements give their source buffers defined contents this way: memory
// that was never written can be backed by one shared zero page on a device
// that lives in host memory, and reading it would time a cache, not memory;
// old contents could also hold denormals or NaN, which are slow on some devices.
bool fill_buffer(const ComputeContext& ctx, VkBuffer buffer, uint32_t word);

// For `work` giga-units per dispatch: sustained = count * work / sum, peak =
// work / min, spread = (peak - work / max(max, 1e-9)) / sustained. All zero
// when the sum or the minimum is not positive.
Bandwidth rate_from_series(const DispatchSeries& series, double work);

}  // namespace hv
