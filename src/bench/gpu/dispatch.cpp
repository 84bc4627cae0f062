#include "bench/gpu/dispatch.h"

#include <chrono>
#include <cmath>
#include <numeric>

#include "core/stats.h"

namespace hv {

bool groups_within_limits(const GroupCounts& g, const std::array<uint32_t, 3>& limits) {
  return g.x != 0 && g.y != 0 && g.z != 0 && g.x <= limits[0] && g.y <= limits[1] && g.z <= limits[2];
}

std::optional<GroupCounts> grid_2d(uint64_t groups, const std::array<uint32_t, 3>& limits) {
  const uint64_t x = std::min<uint64_t>(groups, limits[0]);
  if (x == 0) return std::nullopt;
  // Rounds the rows up, so the grid covers at least the groups asked for: 10 groups with an x
  // limit of 4 become 4 x 3, or 12.
  const uint64_t y = (groups + x - 1) / x;
  if (y > limits[1]) return std::nullopt;
  return GroupCounts{uint32_t(x), uint32_t(y), 1};
}

std::vector<BindingRange> binding_ranges(uint64_t total, uint64_t max_range, uint64_t offset_alignment,
                                         uint64_t granule) {
  std::vector<BindingRange> ranges;
  if (total == 0) return ranges;
  // A buffer that fits is bound whole from offset 0, so neither alignment nor granule matters.
  if (total <= max_range) {
    ranges.push_back({0, total});
    return ranges;
  }
  // A multiple of both values keeps every offset legal and every split on a granule. With granule
  // 4096, alignment 256, max_range 10000 and total 20000, the step is 4096 and the size 8192,
  // giving lengths 8192, 8192 and 3616.
  const uint64_t step = std::lcm(std::max<uint64_t>(granule, 1), std::max<uint64_t>(offset_alignment, 1));
  const uint64_t size = max_range / step * step;
  // The limit is smaller than one step, so no legal split exists; the empty list tells the caller
  // so.
  if (size == 0) return ranges;
  for (uint64_t offset = 0; offset < total; offset += size) ranges.push_back({offset, std::min(size, total - offset)});
  return ranges;
}

std::optional<double> timed_dispatch(const ComputeContext& ctx, VkPipeline pipeline, VkPipelineLayout layout,
                                     VkDescriptorSet set, const GroupCounts& groups) {
  const DispatchPart part{set, groups};
  return timed_dispatch(ctx, pipeline, layout, std::span<const DispatchPart>(&part, 1));
}

std::optional<double> timed_dispatch(const ComputeContext& ctx, VkPipeline pipeline, VkPipelineLayout layout,
                                     std::span<const DispatchPart> parts) {
  return timed_sample(ctx, pipeline, layout, parts, SamplePlan{});
}

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The repeats of a sample read and write the same memory: each waits for
// the shader writes of the one before it.
void barrier_between_repeats(const ComputeContext& ctx, VkCommandBuffer cmd) {
  VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
  ctx.device.fns.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                      VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

// Records `record` on the context's command buffer and times its
// submission (and, with `time_recording`, the recording too).
template <typename Record>
std::optional<double> timed_submission(const ComputeContext& ctx, bool time_recording, const Record& record) {
  const Clock::time_point recording = Clock::now();
  if (!vk::begin_one_time(ctx.device, ctx.commands)) return std::nullopt;
  record(ctx.commands.command_buffer);
  if (!vk::end_commands(ctx.device, ctx.commands)) return std::nullopt;
  const Clock::time_point start = time_recording ? recording : Clock::now();
  if (!vk::submit_and_wait(ctx.device, ctx.commands)) return std::nullopt;
  return seconds_since(start);
}

}  // namespace

std::optional<double> timed_sample(const ComputeContext& ctx, VkPipeline pipeline, VkPipelineLayout layout,
                                   std::span<const DispatchPart> parts, const SamplePlan& plan, bool time_recording) {
  if (parts.empty() || plan.repeats == 0) return std::nullopt;
  for (const DispatchPart& p : parts) {
    if (!groups_within_limits(p.groups, ctx.max_workgroup_count)) return std::nullopt;
  }
  const vk::DeviceFunctions& f = ctx.device.fns;
  auto bind = [&](VkCommandBuffer cmd, const DispatchPart& p) {
    f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &p.set, 0, nullptr);
  };
  if (plan.blocks.empty()) {
    return timed_submission(ctx, time_recording, [&](VkCommandBuffer cmd) {
      for (uint32_t r = 0; r < plan.repeats; ++r) {
        if (r > 0) barrier_between_repeats(ctx, cmd);
        for (const DispatchPart& p : parts) {
          bind(cmd, p);
          f.vkCmdDispatch(cmd, p.groups.x, p.groups.y, p.groups.z);
        }
      }
    });
  }
  // Row blocks: one part, each block its own submission.
  if (parts.size() != 1) return std::nullopt;
  const DispatchPart& part = parts[0];
  double total = 0;
  for (const RowBlock& block : plan.blocks) {
    if (block.rows == 0 || uint64_t(block.first_row) + block.rows > part.groups.y) return std::nullopt;
    std::optional<double> t = timed_submission(ctx, time_recording, [&](VkCommandBuffer cmd) {
      bind(cmd, part);
      f.vkCmdDispatchBase(cmd, 0, block.first_row, 0, part.groups.x, block.rows, part.groups.z);
    });
    if (!t) return std::nullopt;
    total += *t;
  }
  return total;
}

bool cuts_long_dispatches(const ComputeContext& ctx) { return ctx.device_info.type != VK_PHYSICAL_DEVICE_TYPE_CPU; }

std::optional<DispatchSeries> series_from_times(std::span<const std::optional<double>> times) {
  DispatchSeries s;
  bool have_extremes = false;
  for (const std::optional<double>& t : times) {
    if (!t) continue;
    s.times.push_back(*t);
    s.sum += *t;
    // A NaN is kept out of min and max but has already entered the sum, which makes
    // rate_from_series return an empty result.
    if (std::isnan(*t)) continue;
    if (!have_extremes) {
      s.min = s.max = *t;
      have_extremes = true;
    }
    s.min = std::min(s.min, *t);
    s.max = std::max(s.max, *t);
  }
  s.count = s.times.size();
  // Failed runs do not count: ten dispatches with eight failures leave two times, and so no
  // series.
  if (s.count < 3) return std::nullopt;
  return s;
}

std::optional<DispatchSeries> run_dispatch_series(const ComputeContext& ctx, VkPipeline pipeline,
                                                  VkPipelineLayout layout, VkDescriptorSet set,
                                                  const GroupCounts& groups, const SeriesOptions& options) {
  const DispatchPart part{set, groups};
  return run_dispatch_series(ctx, pipeline, layout, std::span<const DispatchPart>(&part, 1), options);
}

std::optional<DispatchSeries> run_dispatch_series(const ComputeContext& ctx, VkPipeline pipeline,
                                                  VkPipelineLayout layout, std::span<const DispatchPart> parts,
                                                  const SeriesOptions& options) {
  if (parts.empty() || (options.row_blocks && parts.size() != 1)) return std::nullopt;
  const uint32_t rows = options.row_blocks ? parts[0].groups.y : 0;
  const uint32_t count = options.warmups + options.timed;
  auto announce = [&](uint32_t number) {
    if (options.before) options.before(number, count);
  };
  auto ended = [&] { return ctx.commands.device_failure().has_value(); };
  auto sample = [&](const SamplePlan& plan) {
    return timed_sample(ctx, pipeline, layout, parts, plan, options.time_recording);
  };

  // Each warm-up is submitted as the ones before it suggest, so the last
  // ones already have the timed samples' shape; a failed warm-up ends the
  // extra ones (a device that fails at once would otherwise be asked again
  // and again for a second).
  std::vector<WarmupTime> warmups;
  SamplePlan plan = plan_samples(warmups, rows, options.timing);
  double warm_seconds = 0;
  bool failed = false;
  for (uint32_t i = 0; !ended(); ++i) {
    if (i >= options.warmups && (failed || warm_seconds >= options.timing.warmup_seconds)) break;
    if (i < options.warmups) announce(i + 1);
    const std::optional<double> t = sample(plan);
    failed = !t;
    if (!t) continue;
    warm_seconds += *t;
    warmups.push_back({plan.blocks.empty() ? plan.repeats : 1u, *t});
    plan = plan_samples(warmups, rows, options.timing);
  }

  std::vector<std::optional<double>> times;
  times.reserve(options.timed);
  for (uint32_t i = 0; i < options.timed && !ended(); ++i) {
    announce(options.warmups + i + 1);
    const std::optional<double> t = sample(plan);
    times.push_back(t ? std::optional<double>(*t / plan.repeats) : std::nullopt);
  }
  std::optional<DispatchSeries> series = series_from_times(times);
  if (series) {
    series->repeats = plan.repeats;
    series->blocks = std::max<size_t>(plan.blocks.size(), 1);
    if (options.observe) options.observe({options.name, series->repeats, series->blocks, series->times});
  }
  return series;
}

bool fill_buffer(const ComputeContext& ctx, VkBuffer buffer, uint32_t word) {
  const vk::DeviceFunctions& f = ctx.device.fns;
  VkCommandBuffer cmd = ctx.commands.command_buffer;
  if (!vk::begin_one_time(ctx.device, ctx.commands)) return false;
  f.vkCmdFillBuffer(cmd, buffer, 0, VK_WHOLE_SIZE, word);
  // Makes the fill visible to shader reads in later dispatches on the same queue; without it they
  // could read stale data.
  VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
  f.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1, &barrier, 0,
                         nullptr, 0, nullptr);
  if (!vk::end_commands(ctx.device, ctx.commands)) return false;
  return vk::submit_and_wait(ctx.device, ctx.commands).has_value();
}

Bandwidth rate_from_series(const DispatchSeries& s, double work) {
  // Written as negated comparisons so that NaN is rejected along with zero and negative times.
  if (!(s.sum > 0) || !(s.min > 0)) return {};
  Bandwidth b;
  // Sustained is total work over total time, and peak uses the fastest run. Work 2 with times 0.5,
  // 1 and 1 gives sustained 2.4, peak 4 and spread (4 - 2) / 2.4, about 0.83.
  b.sustained = double(s.count) * work / s.sum;
  b.peak = work / s.min;
  b.spread = b.sustained > 0 ? (b.peak - work / std::max(s.max, kTimeFloorSeconds)) / b.sustained : 0.0;
  return b;
}

}  // namespace hv
