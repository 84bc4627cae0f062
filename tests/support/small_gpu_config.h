#pragma once
// GPU sizes for tests: every kernel runs, in milliseconds. Storage bindings
// are capped at 16 KiB so that the copy and fill buffers are bound as several
// ranges (the last one shorter), as on a device whose maxStorageBufferRange
// is below the standard 256 MiB buffers.

#include "bench/gpu/gpu_config.h"

namespace hv::testing {

inline GpuConfig small_gpu_config() {
  GpuConfig c;
  c.flops_groups = 16;
  c.flops_iterations = 16;
  c.matmul_n = 32;
  c.copy_bytes = 72 << 10;
  c.host_transfer_bytes = 64 << 10;
  c.texture_fill_bytes = 72 << 10;
  c.max_binding_bytes = 16 << 10;
  // The second size is above lavapipe's 128 MiB range and is refused before
  // anything is allocated.
  c.read_buffer_bytes = {64 << 10, 4'000'000'000};
  c.prompt_lengths = {32, 16};
  c.gemm_n = 32;
  c.gemm_k = 32;
  c.headline_prompt_tokens = 32;
  // A short warm-up, and samples of at least 1 ms: the small dispatches
  // last microseconds, so each sample still repeats them many times.
  c.timing.warmup_seconds = 0.02;
  c.timing.min_sample_seconds = 0.001;
  return c;
}

}  // namespace hv::testing
