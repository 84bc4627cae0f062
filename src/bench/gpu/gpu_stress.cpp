#include "bench/gpu/gpu_stress.h"

#include <fmt/format.h>

#include "bench/gpu/compute_kernels.h"
#include "core/hashes.h"
#include "core/seed.h"
#include "shaders/fp32_fma.h"

namespace hv {
namespace {

// The FP32 kernel's warm-up before each round's timed dispatches.
constexpr uint32_t kStressWarmups = 1;

std::span<const std::byte> mapped_bytes(const vk::MemoryMapping& map, uint64_t bytes) {
  return {static_cast<const std::byte*>(map.data()), static_cast<size_t>(bytes)};
}

}  // namespace

void fill_copy_pattern(uint64_t* words, uint64_t count, uint64_t seed) {
  uint64_t s = seed | 1;
  for (uint64_t i = 0; i < count; ++i) {
    s = xorshift_step(s);
    words[i] = s;
  }
}

uint64_t copy_pattern_digest(uint64_t bytes, uint64_t seed) {
  std::vector<uint64_t> words(bytes / 8);
  fill_copy_pattern(words.data(), words.size(), seed);
  return fold_digest(seed, std::as_bytes(std::span(words)));
}

std::expected<GpuStress, std::string> GpuStress::open(uint64_t copy_bytes) {
  if (copy_bytes == 0 || copy_bytes % 8 != 0) return std::unexpected("the copy's size must be a multiple of 8 bytes");
  GpuStress s;
  std::optional<ComputeContext> ctx = open_compute_context();
  if (!ctx) return std::unexpected("no Vulkan compute device found");
  s.ctx_ = std::make_unique<ComputeContext>(std::move(*ctx));
  s.bytes_ = copy_bytes;
  const vk::Device& d = s.ctx_->device;
  s.source_ = vk::create_host_buffer(d, copy_bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
  s.device_ = vk::create_device_buffer(d, copy_bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  s.readback_ = vk::create_host_buffer(d, copy_bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  if (!s.source_ || !s.device_ || !s.readback_) {
    return std::unexpected(fmt::format("the GPU copy's {} MiB buffers could not be made", copy_bytes >> 20));
  }
  auto source_map = vk::map_buffer(d, *s.source_);
  auto readback_map = vk::map_buffer(d, *s.readback_);
  if (!source_map || !readback_map) return std::unexpected("the GPU copy's buffers could not be mapped");
  s.source_map_ = std::move(*source_map);
  s.readback_map_ = std::move(*readback_map);
  return s;
}

std::optional<double> GpuStress::fp32_gflops(const GpuConfig& config) const {
  std::optional<Bandwidth> rate = run_flops_kernel(*ctx_, shaders::fp32_fma(), kStressWarmups, config);
  if (!rate || !(rate->sustained > 0)) return std::nullopt;
  return rate->sustained;
}

std::expected<uint64_t, std::string> GpuStress::checked_copy(uint64_t seed) {
  fill_copy_pattern(static_cast<uint64_t*>(source_map_.data()), bytes_ / 8, seed);
  const vk::Device& d = ctx_->device;
  const vk::DeviceFunctions& f = d.fns;
  VkCommandBuffer cmd = ctx_->commands.command_buffer;
  if (!vk::begin_one_time(d, ctx_->commands)) return std::unexpected("the GPU copy could not be recorded");
  const VkBufferCopy region{0, 0, bytes_};
  f.vkCmdCopyBuffer(cmd, source_->get(), device_->get(), 1, &region);
  // The second copy reads what the first wrote.
  VkBufferMemoryBarrier barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.buffer = device_->get();
  barrier.size = VK_WHOLE_SIZE;
  f.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 1,
                         &barrier, 0, nullptr);
  f.vkCmdCopyBuffer(cmd, device_->get(), readback_->get(), 1, &region);
  // The host reads the read-back buffer after the fence.
  barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  barrier.buffer = readback_->get();
  f.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &barrier,
                         0, nullptr);
  if (!vk::end_commands(d, ctx_->commands)) return std::unexpected("the GPU copy could not be recorded");
  if (auto done = vk::submit_and_wait(d, ctx_->commands); !done) {
    return std::unexpected(fmt::format("the GPU copy's submission failed ({})", int(done.error().result)));
  }
  return fold_digest(seed, mapped_bytes(readback_map_, bytes_));
}

}  // namespace hv
