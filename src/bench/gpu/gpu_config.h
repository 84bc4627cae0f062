#pragma once
// Sizes of the GPU measurements. The defaults are the standard run; tests
// shrink them. Dispatch and sample counts are fixed by the measurements
// themselves (they are cheap at small sizes, and the method texts name them).

#include <cstdint>
#include <vector>

#include "bench/gpu/sample_plan.h"

namespace hv {

struct GpuConfig {
  // FP32 and FP16 multiply-add kernels: workgroups of 256 invocations (the
  // output buffer holds one float per invocation) and loop iterations of 16
  // multiply-adds each.
  uint32_t flops_groups = 4096;
  uint32_t flops_iterations = 2048;
  // Tiled FP32 matrix multiply, n x n (a multiple of 16).
  uint32_t matmul_n = 1024;
  // Device copy (each of source and destination), host transfer and texture fill.
  uint64_t copy_bytes = 256ull << 20;
  uint64_t host_transfer_bytes = 256ull << 20;
  uint64_t texture_fill_bytes = 256ull << 20;
  // Largest range bound to one storage-buffer descriptor; 0 means the device's
  // maxStorageBufferRange. Tests lower it to exercise split bindings on small buffers.
  uint64_t max_binding_bytes = 0;

  // Test set 5: read buffer sizes, prompt lengths M of the FP16 GEMM (N and K
  // below), and the prompt length whose result is the headline prefill figure.
  std::vector<uint64_t> read_buffer_bytes = {1'000'000'000, 4'000'000'000};
  std::vector<uint32_t> prompt_lengths = {4096, 512};
  uint32_t gemm_n = 4096;
  uint32_t gemm_k = 4096;
  uint32_t headline_prompt_tokens = 4096;

  // Warm-up time, least sample length and longest matrix-multiply block of
  // every dispatch series and host-timed sample; tests shorten them.
  SampleTiming timing;
  // Told of every series and sample set as it ends; empty in the program.
  SeriesObserver on_series;

  // Test seam: the submission with this number (from 1) on each compute
  // context of the GPU sections fails as a lost device would; 0 never.
  uint64_t lose_device_at_submission = 0;
};

}  // namespace hv
