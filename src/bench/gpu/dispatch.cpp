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
  const uint64_t y = (groups + x - 1) / x;
  if (y > limits[1]) return std::nullopt;
  return GroupCounts{uint32_t(x), uint32_t(y), 1};
}

std::vector<BindingRange> binding_ranges(uint64_t total, uint64_t max_range, uint64_t offset_alignment,
                                         uint64_t granule) {
  std::vector<BindingRange> ranges;
  if (total == 0) return ranges;
  if (total <= max_range) {
    ranges.push_back({0, total});
    return ranges;
  }
  const uint64_t step = std::lcm(std::max<uint64_t>(granule, 1), std::max<uint64_t>(offset_alignment, 1));
  const uint64_t size = max_range / step * step;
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
  if (parts.empty()) return std::nullopt;
  for (const DispatchPart& p : parts) {
    if (!groups_within_limits(p.groups, ctx.max_workgroup_count)) return std::nullopt;
  }
  const vk::DeviceFunctions& f = ctx.device.fns;
  VkCommandBuffer cmd = ctx.commands.command_buffer;
  if (!vk::begin_one_time(ctx.device, ctx.commands)) return std::nullopt;
  f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
  for (const DispatchPart& p : parts) {
    f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &p.set, 0, nullptr);
    f.vkCmdDispatch(cmd, p.groups.x, p.groups.y, p.groups.z);
  }
  if (!vk::end_commands(ctx.device, ctx.commands)) return std::nullopt;

  const auto start = std::chrono::steady_clock::now();
  if (!vk::submit_and_wait(ctx.device, ctx.commands)) return std::nullopt;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::optional<DispatchSeries> series_from_times(std::span<const std::optional<double>> times) {
  DispatchSeries s;
  bool have_extremes = false;
  for (const std::optional<double>& t : times) {
    if (!t) continue;
    s.times.push_back(*t);
    s.sum += *t;
    if (std::isnan(*t)) continue;
    if (!have_extremes) {
      s.min = s.max = *t;
      have_extremes = true;
    }
    s.min = std::min(s.min, *t);
    s.max = std::max(s.max, *t);
  }
  s.count = s.times.size();
  if (s.count < 3) return std::nullopt;
  return s;
}

std::optional<DispatchSeries> run_dispatch_series(const ComputeContext& ctx, VkPipeline pipeline,
                                                  VkPipelineLayout layout, VkDescriptorSet set,
                                                  const GroupCounts& groups, uint32_t warmups, uint32_t timed,
                                                  const BeforeDispatch& before) {
  const DispatchPart part{set, groups};
  return run_dispatch_series(ctx, pipeline, layout, std::span<const DispatchPart>(&part, 1), warmups, timed, before);
}

std::optional<DispatchSeries> run_dispatch_series(const ComputeContext& ctx, VkPipeline pipeline,
                                                  VkPipelineLayout layout, std::span<const DispatchPart> parts,
                                                  uint32_t warmups, uint32_t timed, const BeforeDispatch& before) {
  const uint32_t count = warmups + timed;
  auto announce = [&](uint32_t number) {
    if (before) before(number, count);
  };
  for (uint32_t i = 0; i < warmups; ++i) {
    announce(i + 1);
    (void)timed_dispatch(ctx, pipeline, layout, parts);
  }
  std::vector<std::optional<double>> times;
  times.reserve(timed);
  for (uint32_t i = 0; i < timed; ++i) {
    announce(warmups + i + 1);
    times.push_back(timed_dispatch(ctx, pipeline, layout, parts));
  }
  return series_from_times(times);
}

bool fill_buffer(const ComputeContext& ctx, VkBuffer buffer, uint32_t word) {
  const vk::DeviceFunctions& f = ctx.device.fns;
  VkCommandBuffer cmd = ctx.commands.command_buffer;
  if (!vk::begin_one_time(ctx.device, ctx.commands)) return false;
  f.vkCmdFillBuffer(cmd, buffer, 0, VK_WHOLE_SIZE, word);
  VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
  f.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1, &barrier, 0,
                         nullptr, 0, nullptr);
  if (!vk::end_commands(ctx.device, ctx.commands)) return false;
  return vk::submit_and_wait(ctx.device, ctx.commands).has_value();
}

Bandwidth rate_from_series(const DispatchSeries& s, double work) {
  if (!(s.sum > 0) || !(s.min > 0)) return {};
  Bandwidth b;
  b.sustained = double(s.count) * work / s.sum;
  b.peak = work / s.min;
  b.spread = b.sustained > 0 ? (b.peak - work / std::max(s.max, kTimeFloorSeconds)) / b.sustained : 0.0;
  return b;
}

}  // namespace hv
