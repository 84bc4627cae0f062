#include "bench/gpu/compute_kernels.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "bench/gpu/dispatch.h"
#include "bench/gpu/vk_builders.h"
#include "core/aligned_buffer.h"
#include "core/stats.h"
#include "shaders/device_copy.h"
#include "shaders/fp16_fma.h"
#include "shaders/fp32_fma.h"
#include "shaders/matmul_fp32.h"
#include "shaders/texture_fill.h"

namespace hv {
namespace {

using Clock = std::chrono::steady_clock;

// Warm-up dispatches run first and their times are thrown away; only the timed ones enter a rate.
constexpr uint32_t kFp32Warmups = 8;
constexpr uint32_t kFp16Warmups = 6;
constexpr uint32_t kFlopsTimed = 10;
constexpr uint32_t kMatmulWarmups = 4;
constexpr uint32_t kMatmulTimed = 8;
constexpr uint32_t kCopyWarmups = 3;
constexpr uint32_t kCopyTimed = 12;
constexpr uint32_t kSampleCount = 4;  // host transfer and texture fill; the first is dropped
constexpr uint64_t kVec4Bytes = 16;
constexpr uint64_t kLocalSize = 256;
// One workgroup of the copy and fill kernels covers 256 vec4 elements, so a
// split binding keeps whole workgroups (and the fill pattern's index) aligned.
constexpr uint64_t kWorkgroupBytes = kLocalSize * kVec4Bytes;

// In these four arrays the position is the binding number, so their order must match the numbers
// used in the descriptor writes below.
constexpr std::array<VkDescriptorType, 2> kStorageAndUniform = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                                                VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER};
constexpr std::array<VkDescriptorType, 4> kMatmulBindings = {
    VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
    VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER};
constexpr std::array<VkDescriptorType, 2> kTwoStorage = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                                         VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};
constexpr std::array<VkDescriptorType, 1> kOneStorage = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A max_binding_bytes of zero means no cap of its own; any other value can only lower the device's
// limit, never raise it.
uint64_t binding_limit(const ComputeContext& ctx, const GpuConfig& config) {
  return config.max_binding_bytes ? std::min(config.max_binding_bytes, ctx.max_storage_buffer_range)
                                  : ctx.max_storage_buffer_range;
}


// The dispatches that cover `ranges` of the bound buffers, one descriptor set
// per range, each on the 2-D grid of its own element count. None when a grid
// does not fit the device's workgroup limits.
std::optional<std::vector<DispatchPart>> grid_parts(const ComputeContext& ctx, const vk::ComputeKernel& kernel,
                                                    std::span<const BindingRange> ranges) {
  std::vector<DispatchPart> parts;
  for (size_t k = 0; k < ranges.size(); ++k) {
    const uint64_t elements = ranges[k].bytes / kVec4Bytes;
    // Rounds up to whole workgroups: 65536 elements need 256 groups and 65537 need 257. The grid
    // may hold more groups than asked for, since grid_2d fills whole rows.
    std::optional<GroupCounts> grid = grid_2d((elements + kLocalSize - 1) / kLocalSize, ctx.max_workgroup_count);
    if (!grid) return std::nullopt;
    // Indexing by k requires a kernel built with at least as many sets as there are ranges, as
    // both callers do.
    parts.push_back({kernel.sets[k], *grid});
  }
  return parts;
}

// Drops the first sample and keeps the middle of the rest (trim_samples).
std::vector<double> settled_samples(std::span<const double> samples) {
  // With fewer than two samples nothing would be left after the drop, so the result is empty and
  // callers must cope with that.
  if (samples.size() < 2) return {};
  return trim_samples(samples.subspan(1));
}

SeriesOptions series_options(std::string_view name, uint32_t warmups, uint32_t timed, const GpuConfig& config) {
  SeriesOptions o;
  o.warmups = warmups;
  o.timed = timed;
  o.timing = config.timing;
  o.observe = config.on_series;
  o.name = name;
  return o;
}

}  // namespace

double flops_work_gflop(const GpuConfig& c) {
  // The factors become doubles before they are multiplied, so large settings cannot overflow an
  // integer. With 1000 groups and 1000 iterations the result is 8.192.
  return double(c.flops_groups) * double(kLocalSize) * double(c.flops_iterations) * 16.0 * 2.0 / 1e9;
}

double matmul_work_gflop(const GpuConfig& c) {
  // Held as a double so that the cube cannot overflow; n = 1024 gives about 2.147.
  const double n = c.matmul_n;
  return 2.0 * n * n * n / 1e9;
}

// Counts each byte twice, once read and once written, in units of 10^9: copying 1000000000 bytes
// is 2.0.
double copy_work_gb(const GpuConfig& c) { return 2.0 * double(c.copy_bytes) / 1e9; }

uint64_t texture_fill_texels(const GpuConfig& c) { return c.texture_fill_bytes / kVec4Bytes; }

std::optional<Bandwidth> run_flops_kernel(const ComputeContext& ctx, std::span<const uint32_t> spirv,
                                          uint32_t warmups, const GpuConfig& config, std::string_view name) {
  auto kernel = vk::build_compute_kernel(ctx.device, spirv, kStorageAndUniform);
  if (!kernel) return std::nullopt;
  auto out = vk::create_device_buffer(ctx.device, uint64_t(config.flops_groups) * kLocalSize * 4,
                                      VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
  if (!out) return std::nullopt;
  auto params = vk::create_uniform_buffer(ctx.device, {config.flops_iterations, 0, 0, 0});
  if (!params) return std::nullopt;
  const vk::BufferBinding bindings[] = {
      {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, out->get(), 0, out->size},
      {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, params->get(), 0, params->size},
  };
  vk::write_buffer_descriptors(ctx.device, kernel->sets[0], bindings);
  std::optional<DispatchSeries> series =
      run_dispatch_series(ctx, kernel->pipeline.get(), kernel->pipeline_layout.get(), kernel->sets[0],
                          {config.flops_groups, 1, 1}, series_options(name, warmups, kFlopsTimed, config));
  if (!series) return std::nullopt;
  return rate_from_series(*series, flops_work_gflop(config));
}

Bandwidth measure_matmul(const ComputeContext& ctx, const GpuConfig& config) {
  const uint64_t n = config.matmul_n;
  const uint64_t bytes = n * n * 4;
  if (n == 0 || n % 16 != 0 || bytes > ctx.max_storage_buffer_range) return {};
  // Rows of tiles are independent: a long dispatch may be cut into blocks of them.
  auto kernel = vk::build_compute_kernel(ctx.device, shaders::matmul_fp32(), kMatmulBindings, 1,
                                         VK_PIPELINE_CREATE_DISPATCH_BASE_BIT);
  if (!kernel) return {};
  constexpr VkBufferUsageFlags kUsage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  auto a = vk::create_device_buffer(ctx.device, bytes, kUsage);
  auto b = vk::create_device_buffer(ctx.device, bytes, kUsage);
  auto c = vk::create_device_buffer(ctx.device, bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
  auto params = vk::create_uniform_buffer(ctx.device, {uint32_t(n), 0, 0, 0});
  if (!a || !b || !c || !params) return {};
  // 1.0f in every element.
  if (!fill_buffer(ctx, a->get(), 0x3F800000u) || !fill_buffer(ctx, b->get(), 0x3F800000u)) return {};
  const vk::BufferBinding bindings[] = {
      {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, a->get(), 0, bytes},
      {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, b->get(), 0, bytes},
      {2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, c->get(), 0, bytes},
      {3, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, params->get(), 0, params->size},
  };
  vk::write_buffer_descriptors(ctx.device, kernel->sets[0], bindings);
  const uint32_t tiles = uint32_t(n / 16);
  SeriesOptions options = series_options("matmul", kMatmulWarmups, kMatmulTimed, config);
  options.row_blocks = cuts_long_dispatches(ctx);
  std::optional<DispatchSeries> series = run_dispatch_series(
      ctx, kernel->pipeline.get(), kernel->pipeline_layout.get(), kernel->sets[0], {tiles, tiles, 1}, options);
  if (!series) return {};
  return rate_from_series(*series, matmul_work_gflop(config));
}

Bandwidth measure_device_copy(const ComputeContext& ctx, const GpuConfig& config) {
  const uint64_t bytes = config.copy_bytes;
  const std::vector<BindingRange> ranges =
      binding_ranges(bytes, binding_limit(ctx, config), ctx.min_storage_buffer_offset_alignment, kWorkgroupBytes);
  if (ranges.empty()) return {};
  auto kernel = vk::build_compute_kernel(ctx.device, shaders::device_copy(), kTwoStorage, uint32_t(ranges.size()));
  if (!kernel) return {};
  // Bound in ranges, each buffer with its twin beside it.
  const vk::MemoryLimits limits = current_memory_limits(ctx);
  const vk::BufferRequest request{bytes, false, bytes};
  auto src = create_checked_buffer(ctx, limits, request,
                                   VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  if (!src) return {};
  auto dst = create_checked_buffer(ctx, limits, request, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
  if (!dst) return {};
  if (!fill_buffer(ctx, src->buffer.get(), 0x3F000000u)) return {};
  for (size_t k = 0; k < ranges.size(); ++k) {
    const vk::BufferBinding bindings[] = {
        {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, src->buffer.get(), ranges[k].offset, ranges[k].bytes},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, dst->buffer.get(), ranges[k].offset, ranges[k].bytes},
    };
    vk::write_buffer_descriptors(ctx.device, kernel->sets[k], bindings);
  }
  std::optional<std::vector<DispatchPart>> parts = grid_parts(ctx, *kernel, ranges);
  if (!parts) return {};
  std::optional<DispatchSeries> series = run_dispatch_series(
      ctx, kernel->pipeline.get(), kernel->pipeline_layout.get(), *parts, series_options("copy", kCopyWarmups, kCopyTimed, config));
  if (!series) return {};
  return rate_from_series(*series, copy_work_gb(config));
}

Bandwidth measure_host_transfer(const ComputeContext& ctx, const GpuConfig& config) {
  const uint64_t bytes = config.host_transfer_bytes;
  if (bytes == 0) return {};
  auto staging = vk::create_host_buffer(ctx.device, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
  if (!staging) return {};
  std::optional<vk::MemoryMapping> mapping = vk::map_buffer(ctx.device, *staging);
  if (!mapping) return {};
  auto dst = create_checked_buffer(ctx, current_memory_limits(ctx), {bytes, false}, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  if (!dst) return {};
  AlignedBuffer host(bytes);  // an exhausted heap stops the run
  // Touched once so that the timed copies read real pages, not the shared zero page.
  std::memset(host.data(), 0x5A, host.size());

  const vk::DeviceFunctions& f = ctx.device.fns;
  VkCommandBuffer cmd = ctx.commands.command_buffer;
  std::vector<double> samples;
  for (uint32_t i = 0; i < kSampleCount; ++i) {
    const auto start = Clock::now();
    std::memcpy(mapping->data(), host.data(), bytes);
    if (!vk::begin_one_time(ctx.device, ctx.commands)) return {};
    const VkBufferCopy region{0, 0, bytes};
    f.vkCmdCopyBuffer(cmd, staging->get(), dst->buffer.get(), 1, &region);
    if (!vk::end_commands(ctx.device, ctx.commands)) return {};
    if (!vk::submit_and_wait(ctx.device, ctx.commands)) return {};
    samples.push_back(seconds_since(start));
  }
  return bandwidth_from_times(double(bytes), settled_samples(samples), 1.0);
}

double measure_texture_fill(const ComputeContext& ctx, const GpuConfig& config) {
  const uint64_t bytes = config.texture_fill_bytes;
  const std::vector<BindingRange> ranges =
      binding_ranges(bytes, binding_limit(ctx, config), ctx.min_storage_buffer_offset_alignment, kWorkgroupBytes);
  if (ranges.empty()) return 0;
  auto kernel = vk::build_compute_kernel(ctx.device, shaders::texture_fill(), kOneStorage, uint32_t(ranges.size()));
  if (!kernel) return 0;
  auto texels =
      create_checked_buffer(ctx, current_memory_limits(ctx), {bytes, false}, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
  if (!texels) return 0;
  for (size_t k = 0; k < ranges.size(); ++k) {
    const vk::BufferBinding binding{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, texels->buffer.get(), ranges[k].offset,
                                    ranges[k].bytes};
    vk::write_buffer_descriptors(ctx.device, kernel->sets[k], {&binding, 1});
  }
  std::optional<std::vector<DispatchPart>> parts = grid_parts(ctx, *kernel, ranges);
  if (!parts) return 0;
  // The first of the four samples is a warm-up (with more after it, see
  // SampleTiming); each sample is timed around its recording as well.
  SeriesOptions options = series_options("texture fill", 1, kSampleCount - 1, config);
  options.time_recording = true;
  std::optional<DispatchSeries> series =
      run_dispatch_series(ctx, kernel->pipeline.get(), kernel->pipeline_layout.get(), *parts, options);
  if (!series) return 0;
  const std::vector<double> kept = trim_samples(series->times);
  double sum = 0;
  for (double t : kept) sum += std::max(t, kTimeFloorSeconds);
  if (kept.empty() || !(sum > 0)) return 0;
  return double(kept.size()) * double(texture_fill_texels(config)) / sum / 1e9;
}

std::string fp32_text(const Bandwidth& fp32) { return fmt::format("{:.0f} GFLOP/s", fp32.sustained); }

std::string fp16_text(const Bandwidth& fp16, const Bandwidth& fp32) {
  // The divisor is held at kTimeFloorSeconds or above, which matters when the FP32 rate is zero.
  // Rates of 2000 and 1000 read "2000 GFLOP/s (2.0x FP32)".
  return fmt::format("{:.0f} GFLOP/s ({:.1f}x FP32)", fp16.sustained,
                     fp16.sustained / std::max(fp32.sustained, kTimeFloorSeconds));
}

std::string copy_text(const Bandwidth& copy, const Bandwidth& host_transfer) {
  return fmt::format("{:.0f} GB/s device, {:.1f} GB/s PCIe", copy.sustained, host_transfer.sustained);
}

namespace {

// The reason the rest of the section cannot run, once the context's device
// was lost or stopped answering.
std::optional<std::string> device_ended(const ComputeContext& ctx) {
  const std::optional<vk::SubmitFailure>& failure = ctx.commands.device_failure();
  if (!failure) return std::nullopt;
  return vk::device_failure_text(failure->result);
}

std::string failed_text(const std::string& reason) { return "failed: " + reason; }

// Every task from `first` on gets the reason; nothing more goes to the device.
void finish_remaining(ProgressReporter& reporter, TaskId first, const std::string& reason) {
  bool reached = false;
  for (TaskId t : {TaskId::GpuFp32, TaskId::GpuFp16, TaskId::GpuMatmul, TaskId::GpuCopy}) {
    reached = reached || t == first;
    if (reached && !reporter.is_finished(t)) reporter.finish(t, failed_text(reason));
  }
}

}  // namespace

void measure_gpu_compute(ProgressReporter& reporter, const GpuConfig& config, std::optional<GpuResult>& out) {
  out.reset();
  std::optional<ComputeContext> ctx = open_compute_context();
  if (!ctx) {
    for (TaskId t : {TaskId::GpuFp32, TaskId::GpuFp16, TaskId::GpuMatmul, TaskId::GpuCopy}) {
      reporter.finish(t, "no Vulkan device");
    }
    return;
  }
  ctx->commands.lose_device_at = config.lose_device_at_submission;

  reporter.start(TaskId::GpuFp32);
  std::optional<Bandwidth> fp32 = run_flops_kernel(*ctx, shaders::fp32_fma(), kFp32Warmups, config);
  if (!fp32) {
    // Without an FP32 rate there is no record; a lost device still says why.
    if (std::optional<std::string> reason = device_ended(*ctx)) finish_remaining(reporter, TaskId::GpuFp32, *reason);
    return;  // otherwise the runner closes tasks 7 to 10
  }
  // Filled kernel by kernel: a stop keeps the kernels that finished.
  GpuResult& gpu = out.emplace();
  gpu.device = ctx->device_name;
  gpu.backend = "Vulkan";
  gpu.vram_gb = vram_gb_from_bytes(ctx->vram_bytes);
  gpu.has_f16 = ctx->has_f16;
  gpu.f16_unavailable_reason = ctx->f16_unavailable_reason;
  // After each task: a device that ended takes the rest of the section with it.
  auto ended_at = [&](TaskId next) {
    gpu.device_failure_reason = device_ended(*ctx);
    if (gpu.device_failure_reason) finish_remaining(reporter, next, *gpu.device_failure_reason);
    return gpu.device_failure_reason.has_value();
  };
  gpu.fp32 = *fp32;
  reporter.finish(TaskId::GpuFp32, fp32_text(gpu.fp32));
  // Between two kernels nothing is in flight; a stop releases the context on
  // the way out.
  reporter.check_stop();

  reporter.start(TaskId::GpuFp16);
  if (ctx->has_f16) {
    gpu.fp16 = run_flops_kernel(*ctx, shaders::fp16_fma(), kFp16Warmups, config, "fp16").value_or(Bandwidth{});
    if (ended_at(TaskId::GpuFp16)) return;
    reporter.finish(TaskId::GpuFp16, fp16_text(gpu.fp16, gpu.fp32));
  } else {
    reporter.finish(TaskId::GpuFp16, "no FP16 support on this device");
  }
  reporter.check_stop();

  reporter.start(TaskId::GpuMatmul);
  gpu.matmul = measure_matmul(*ctx, config);
  if (ended_at(TaskId::GpuMatmul)) return;
  reporter.finish(TaskId::GpuMatmul, fp32_text(gpu.matmul));
  reporter.check_stop();

  reporter.start(TaskId::GpuCopy);
  gpu.copy = measure_device_copy(*ctx, config);
  if (!device_ended(*ctx)) gpu.host_transfer = measure_host_transfer(*ctx, config);
  if (!device_ended(*ctx)) gpu.texture_fill_gpixs = measure_texture_fill(*ctx, config);
  if (ended_at(TaskId::GpuCopy)) return;
  reporter.finish(TaskId::GpuCopy, copy_text(gpu.copy, gpu.host_transfer));
}

std::optional<GpuResult> measure_gpu_compute(ProgressReporter& reporter, const GpuConfig& config) {
  std::optional<GpuResult> out;
  measure_gpu_compute(reporter, config, out);
  return out;
}

}  // namespace hv
