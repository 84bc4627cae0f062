#pragma once
// Test set 5's measurements on a compute context of their own: device read
// bandwidth per buffer size (decode side) and the FP16 GEMM rate per prompt
// length (prefill side).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "bench/gpu/compute_context.h"
#include "bench/gpu/dispatch.h"
#include "bench/gpu/gpu_config.h"
#include "bench/gpu/llm_model.h"
#include "core/progress.h"

namespace hv {

inline constexpr const char* kReadMethod = "median of 3 timed passes after 1 warm-up; source read only";
inline constexpr const char* kGemmMethod = "FP16 tiled GEMM, f32 accumulate; median timing of 5 dispatches";

struct LlmInputs {
  std::vector<DecodeMeasurement> decode_points;
  std::vector<PrefillMeasurement> prefill_shapes;
  uint32_t vram_gb = 0;
  std::optional<std::string> prefill_reason;
};

// Opens and releases its own context. Without one: no points, no shapes,
// vram_gb 0 and the prefill reason "no Vulkan compute device was available".
// With `progress`, each read buffer and each GEMM dispatch (of each prompt
// length) begins with a step of the LLM task; a stop asked for ends the
// measurement at the next of them.
LlmInputs measure_llm_inputs(const GpuConfig& config, const ProgressReporter* progress = nullptr);

// A measured rate with the method text it is reported with.
struct MeasuredRate {
  double rate = 0;
  std::string method;
};

// "; source in memory heap {} (the device-local heap cannot hold it)" (or
// "them" for several buffers) for a buffer an integrated GPU placed outside
// its device-local heap; empty otherwise.
std::string placement_note(const vk::BufferPlacement& placement, bool several);

// "{:.1} GB read buffer exceeds {limit} ({:.1} GB)".
std::string read_refusal_text(uint64_t bytes, const vk::BufferRefusal& refusal);
// "FP16 GEMM matrix {name} ({:.1} MB) exceeds {limit} ({:.1} MB)".
std::string gemm_refusal_text(const char* matrix, uint64_t bytes, const vk::BufferRefusal& refusal);

// GB/s with its method, or the reason the size could not be measured.
// `config` gives the sample timing and the series observer.
std::expected<MeasuredRate, std::string> measure_read_bandwidth(const ComputeContext& ctx, uint64_t bytes,
                                                                const GpuConfig& config);

// 2 M N K FLOP: the work of one FP16 GEMM dispatch, in GFLOP.
double gemm_work_gflop(uint32_t m, uint32_t n, uint32_t k);

// GFLOP/s of C (M x N floats) = A (M x K halves) * B (K x N halves) with its
// method, or the reason. `before` is told of each of the counted dispatches
// (warm-ups included). A dispatch that would last long is cut into blocks of
// rows on a graphics card.
std::expected<MeasuredRate, std::string> measure_fp16_gemm(const ComputeContext& ctx, uint32_t m, uint32_t n,
                                                           uint32_t k, const GpuConfig& config,
                                                           const BeforeDispatch& before = {});

}  // namespace hv
