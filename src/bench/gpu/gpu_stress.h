#pragma once
// The GPU part of the stability test: the FP32 multiply-add kernel for its
// rate, and a copy through device memory whose result is checked against the
// seeded pattern it started from. One compute context for the whole test.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "bench/gpu/compute_context.h"
#include "bench/gpu/gpu_config.h"
#include "bench/gpu/vk_builders.h"

namespace hv {

// The pattern a checked copy carries: 64-bit words of a xorshift chain from
// the seed, and the digest of those words (the reference).
void fill_copy_pattern(uint64_t* words, uint64_t count, uint64_t seed);
uint64_t copy_pattern_digest(uint64_t bytes, uint64_t seed);

class GpuStress {
 public:
  // The device and the copy's three buffers (host-visible source, device
  // buffer, host-visible read-back) of `copy_bytes` each, a multiple of 8;
  // why not when no device opens or a buffer is refused.
  static std::expected<GpuStress, std::string> open(uint64_t copy_bytes);

  const std::string& device_name() const { return ctx_->device_name; }

  // GFLOP/s of the FP32 kernel at `config`'s size; none when it fails.
  std::optional<double> fp32_gflops(const GpuConfig& config) const;

  // Writes the seed's pattern into the source, copies it into device memory
  // and back in one submission, and returns the digest of what came back;
  // why not when the submission fails.
  std::expected<uint64_t, std::string> checked_copy(uint64_t seed);

  uint64_t copy_bytes() const { return bytes_; }

 private:
  GpuStress() = default;

  // Boxed, so that the buffers below keep pointing at a device that does not move.
  std::unique_ptr<ComputeContext> ctx_;
  uint64_t bytes_ = 0;
  std::optional<vk::Buffer> source_;
  std::optional<vk::Buffer> device_;
  std::optional<vk::Buffer> readback_;
  vk::MemoryMapping source_map_;
  vk::MemoryMapping readback_map_;
};

}  // namespace hv
