#pragma once
// The GPU compute section: FP32 and FP16 multiply-add rates, the tiled FP32
// matrix multiply, device copy, host transfer and texture fill, on one
// compute context.

#include <cstdint>
#include <optional>
#include <span>

#include "bench/gpu/compute_context.h"
#include "bench/gpu/gpu_config.h"
#include "core/progress.h"
#include "core/run_report.h"

namespace hv {

// Tasks 7 to 10 ("GPU FP32" .. "GPU memory copy") with their texts. None
// when no context opens (the four tasks then read "no Vulkan device") or the
// FP32 kernel yields no result (the section stops there, leaving its tasks to
// the runner).
std::optional<GpuResult> measure_gpu_compute(ProgressReporter& reporter, const GpuConfig& config);
// The same into `out`, kernel by kernel: when a stop unwinds it, `out` holds
// the kernels that finished, the others zero.
void measure_gpu_compute(ProgressReporter& reporter, const GpuConfig& config, std::optional<GpuResult>& out);

// The FP32 or FP16 multiply-add kernel: 10 timed dispatches after `warmups`.
// GFLOP/s, or none without a valid series or on any setup failure.
std::optional<Bandwidth> run_flops_kernel(const ComputeContext& ctx, std::span<const uint32_t> spirv,
                                          uint32_t warmups, const GpuConfig& config, std::string_view name = "fp32");

// Each gives zeros on any failure.
Bandwidth measure_matmul(const ComputeContext& ctx, const GpuConfig& config);
Bandwidth measure_device_copy(const ComputeContext& ctx, const GpuConfig& config);
Bandwidth measure_host_transfer(const ComputeContext& ctx, const GpuConfig& config);
double measure_texture_fill(const ComputeContext& ctx, const GpuConfig& config);

// The work each rate counts per dispatch; the results server recomputes the
// rates from them. The multiply-add kernels: invocations x iterations x 16
// multiply-adds x 2 FLOP.
double flops_work_gflop(const GpuConfig& config);
// 2 n^3 FLOP.
double matmul_work_gflop(const GpuConfig& config);
// Bytes read plus bytes written, in GB.
double copy_work_gb(const GpuConfig& config);
// RGBA32F texels written.
uint64_t texture_fill_texels(const GpuConfig& config);

// The task texts.
std::string fp32_text(const Bandwidth& fp32);
std::string fp16_text(const Bandwidth& fp16, const Bandwidth& fp32);
std::string copy_text(const Bandwidth& copy, const Bandwidth& host_transfer);

}  // namespace hv
