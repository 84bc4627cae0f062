#include "bench/gpu/llm_inputs.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "bench/gpu/dispatch.h"
#include "bench/gpu/vk_builders.h"
#include "core/stats.h"
#include "shaders/device_read.h"
#include "shaders/gemm_fp16.h"

namespace hv {
namespace {

using Clock = std::chrono::steady_clock;

// Must stay at 4 to agree with kReadMethod, which reports 3 timed passes after 1 warm-up.
constexpr uint32_t kReadSamples = 4;  // the first is a warm-up
// run_dispatch_series keeps these runs out of the result. kGemmTimed has to match the 5 dispatches
// named in kGemmMethod.
constexpr uint32_t kGemmWarmups = 2;
constexpr uint32_t kGemmTimed = 5;

// The position in the array is the binding number: 0 is the source, 1 the sink. The order has to
// agree with the shader and with the BufferBinding list written later.
constexpr std::array<VkDescriptorType, 2> kReadBindings = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                                           VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};
constexpr std::array<VkDescriptorType, 4> kGemmBindings = {
    VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
    VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER};

// Set leaves the switch and shares the final return, so every path yields a message. With no
// default case, a compiler that checks enum switches can point out a newly added step.
std::string read_kernel_failure(vk::KernelStep step) {
  switch (step) {
    case vk::KernelStep::SetLayout:
      return "could not create read descriptor layout";
    case vk::KernelStep::PipelineLayout:
      return "could not create read pipeline layout";
    case vk::KernelStep::Pipeline:
      return "could not create read pipeline";
    case vk::KernelStep::Pool:
      return "could not create read descriptor pool";
    case vk::KernelStep::Set:
      break;
  }
  return "could not allocate read descriptor set";
}

std::string gemm_kernel_failure(vk::KernelStep step) {
  switch (step) {
    case vk::KernelStep::SetLayout:
      return "could not create FP16 GEMM descriptor layout";
    case vk::KernelStep::PipelineLayout:
      return "could not create FP16 GEMM pipeline layout";
    case vk::KernelStep::Pipeline:
      return "could not create FP16 GEMM pipeline";
    case vk::KernelStep::Pool:
      return "could not create FP16 GEMM descriptor pool";
    case vk::KernelStep::Set:
      break;
  }
  return "could not allocate FP16 GEMM descriptor set";
}

struct GemmMatrix {
  const char* name;
  vk::BufferRequest request;
  VkBufferUsageFlags usage;
};

// A (M x K halves), B (K x N halves) and C (M x N floats), alive together:
// each is judged with the other two beside it.
std::array<GemmMatrix, 3> gemm_matrices(uint32_t m, uint32_t n, uint32_t k) {
  const uint64_t a = uint64_t(m) * k * 2;
  const uint64_t b = uint64_t(k) * n * 2;
  const uint64_t c = uint64_t(m) * n * 4;
  constexpr VkBufferUsageFlags kInput = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  return {GemmMatrix{"A", {a, true, b + c}, kInput}, GemmMatrix{"B", {b, true, a + c}, kInput},
          GemmMatrix{"C", {c, true, a + b}, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT}};
}

std::expected<std::array<CheckedBuffer, 3>, std::string> create_gemm_matrices(
    const ComputeContext& ctx, const vk::MemoryLimits& limits, const std::array<GemmMatrix, 3>& matrices) {
  std::array<CheckedBuffer, 3> created;
  for (size_t i = 0; i < matrices.size(); ++i) {
    const GemmMatrix& matrix = matrices[i];
    auto buffer = create_checked_buffer(ctx, limits, matrix.request, matrix.usage);
    if (!buffer && buffer.error()) {
      return std::unexpected(gemm_refusal_text(matrix.name, matrix.request.bytes, *buffer.error()));
    }
    if (!buffer) return std::unexpected(fmt::format("could not allocate FP16 GEMM {}", matrix.name));
    created[i] = std::move(*buffer);
  }
  return created;
}

}  // namespace

std::string placement_note(const vk::BufferPlacement& placement, bool several) {
  if (placement.device_local) return {};
  return fmt::format("; {} in memory heap {} (the device-local heap cannot hold {})", several ? "matrices" : "source",
                     placement.heap, several ? "them" : "it");
}

std::string read_refusal_text(uint64_t bytes, const vk::BufferRefusal& refusal) {
  return fmt::format("{:.1f} GB read buffer exceeds {} ({:.1f} GB)", double(bytes) / 1e9,
                     vk::memory_limit_name(refusal.limit), double(refusal.limit_bytes) / 1e9);
}

std::string gemm_refusal_text(const char* matrix, uint64_t bytes, const vk::BufferRefusal& refusal) {
  return fmt::format("FP16 GEMM matrix {} ({:.1f} MB) exceeds {} ({:.1f} MB)", matrix, double(bytes) / 1e6,
                     vk::memory_limit_name(refusal.limit), double(refusal.limit_bytes) / 1e6);
}

std::expected<MeasuredRate, std::string> measure_read_bandwidth(const ComputeContext& ctx, uint64_t bytes,
                                                                const GpuConfig& config) {
  if (bytes == 0 || bytes % 16 != 0) return std::unexpected("read buffer size must be a non-zero multiple of 16 bytes");
  const vk::MemoryLimits limits = current_memory_limits(ctx);
  const vk::BufferRequest request{bytes};
  if (auto fits = vk::place_buffer(limits, request, bytes); !fits) {
    return std::unexpected(read_refusal_text(bytes, fits.error()));
  }
  const uint64_t elements = bytes / 16;
  if (elements < 1) return std::unexpected("read buffer is too small to dispatch");

  auto kernel = vk::build_compute_kernel(ctx.device, shaders::device_read(), kReadBindings);
  if (!kernel) return std::unexpected(read_kernel_failure(kernel.error()));
  auto source = create_checked_buffer(ctx, limits, request,
                                      VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  if (!source) {
    if (source.error()) return std::unexpected(read_refusal_text(bytes, *source.error()));
    return std::unexpected(fmt::format("could not allocate {:.1f} GB device read buffer", double(bytes) / 1e9));
  }
  auto sink = vk::create_device_buffer(ctx.device, 4, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
  if (!sink) return std::unexpected("could not allocate read sink");
  const vk::BufferBinding bindings[] = {
      {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, source->buffer.get(), 0, bytes},
      {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, sink->get(), 0, 4},
  };
  vk::write_buffer_descriptors(ctx.device, kernel->sets[0], bindings);

  std::optional<GroupCounts> grid = grid_2d((elements + 255) / 256, ctx.max_workgroup_count);
  if (!grid) return std::unexpected("read dispatch would exceed this device's workgroup limits");
  if (!fill_buffer(ctx, source->buffer.get(), 0x3F000000u)) {
    return std::unexpected("read dispatch returned no result");
  }

  // The first of the four passes is a warm-up (with more after it, see
  // SampleTiming); each is timed around its recording as well.
  SeriesOptions options;
  options.warmups = 1;
  options.timed = kReadSamples - 1;
  options.timing = config.timing;
  options.time_recording = true;
  options.observe = config.on_series;
  const std::string name = fmt::format("read {}", bytes);
  options.name = name;
  std::optional<DispatchSeries> series =
      run_dispatch_series(ctx, kernel->pipeline.get(), kernel->pipeline_layout.get(), kernel->sets[0], *grid, options);
  if (!series) return std::unexpected("read dispatch returned no result");
  const std::vector<double>& samples = series->times;
  if (samples.size() < kReadSamples - 1) return std::unexpected("read measurement produced fewer than four passes");
  const std::vector<double> sorted = sort_ascending(samples);
  const double t = sorted[sorted.size() / 2];
  return MeasuredRate{double(bytes) / std::max(t, kTimeFloorSeconds) / 1e9,
                      kReadMethod + placement_note(source->placement, false)};
}

std::expected<MeasuredRate, std::string> measure_fp16_gemm(const ComputeContext& ctx, uint32_t m, uint32_t n,
                                                           uint32_t k, const GpuConfig& config,
                                                           const BeforeDispatch& before) {
  if (m == 0 || n == 0 || k == 0 || m % 16 || n % 16 || k % 16) {
    return std::unexpected("FP16 GEMM dimensions must be non-zero multiples of 16");
  }
  const std::array<GemmMatrix, 3> matrices = gemm_matrices(m, n, k);
  const vk::MemoryLimits limits = current_memory_limits(ctx);
  for (const GemmMatrix& matrix : matrices) {
    if (auto fits = vk::place_buffer(limits, matrix.request, matrix.request.bytes); !fits) {
      return std::unexpected(gemm_refusal_text(matrix.name, matrix.request.bytes, fits.error()));
    }
  }
  // Rows of tiles are independent: a long dispatch may be cut into blocks of them.
  auto kernel = vk::build_compute_kernel(ctx.device, shaders::gemm_fp16(), kGemmBindings, 1,
                                         VK_PIPELINE_CREATE_DISPATCH_BASE_BIT);
  if (!kernel) return std::unexpected(gemm_kernel_failure(kernel.error()));
  auto created = create_gemm_matrices(ctx, limits, matrices);
  if (!created) return std::unexpected(created.error());
  const vk::Buffer& a = (*created)[0].buffer;
  const vk::Buffer& b = (*created)[1].buffer;
  const vk::Buffer& c = (*created)[2].buffer;
  auto params = vk::create_uniform_buffer(ctx.device, {m, n, k, 0});
  if (!params) return std::unexpected("could not allocate FP16 GEMM dimensions");
  const vk::BufferBinding bindings[] = {
      {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, a.get(), 0, a.size},
      {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, b.get(), 0, b.size},
      {2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, c.get(), 0, c.size},
      {3, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, params->get(), 0, params->size},
  };
  vk::write_buffer_descriptors(ctx.device, kernel->sets[0], bindings);
  // Pairs of half 1.0.
  if (!fill_buffer(ctx, a.get(), 0x3C003C00u) || !fill_buffer(ctx, b.get(), 0x3C003C00u)) {
    return std::unexpected("FP16 GEMM dispatch returned no valid grid result");
  }

  SeriesOptions options;
  options.warmups = kGemmWarmups;
  options.timed = kGemmTimed;
  options.timing = config.timing;
  options.row_blocks = cuts_long_dispatches(ctx);
  options.before = before;
  options.observe = config.on_series;
  const std::string name = fmt::format("gemm {}", m);
  options.name = name;
  std::optional<DispatchSeries> series = run_dispatch_series(
      ctx, kernel->pipeline.get(), kernel->pipeline_layout.get(), kernel->sets[0], {n / 16, m / 16, 1}, options);
  if (!series) return std::unexpected("FP16 GEMM dispatch returned no valid grid result");
  const double t = median(series->times);
  std::string note;
  for (const CheckedBuffer& matrix : *created) {
    if (note.empty()) note = placement_note(matrix.placement, true);
  }
  return MeasuredRate{t > 0 ? gemm_work_gflop(m, n, k) / t : 0.0, kGemmMethod + note};
}

// The factors become double before multiplying, which avoids integer overflow. For 4096 x 4096 x
// 4096 the result is about 137.44 GFLOP; m = 512 gives about 17.18.
double gemm_work_gflop(uint32_t m, uint32_t n, uint32_t k) { return 2.0 * double(m) * double(n) * double(k) / 1e9; }

LlmInputs measure_llm_inputs(const GpuConfig& config, const ProgressReporter* progress) {
  auto step = [progress](std::string text, size_t done, size_t total) {
    if (progress) progress->step(TaskId::Llm, std::move(text), uint32_t(done), uint32_t(total));
  };
  LlmInputs in;
  std::optional<ComputeContext> ctx = open_compute_context();
  if (!ctx) {
    in.prefill_reason = "no Vulkan compute device was available";
    return in;
  }
  ctx->commands.lose_device_at = config.lose_device_at_submission;
  // Once the device was lost or stopped answering, what is left is not
  // measured and carries that reason, in place of its own failure's.
  auto ended = [&]() -> std::optional<std::string> {
    if (const auto& failure = ctx->commands.device_failure()) return vk::device_failure_text(failure->result);
    return std::nullopt;
  };
  in.vram_gb = vram_gb_from_bytes(ctx->vram_bytes);
  const size_t reads = config.read_buffer_bytes.size();
  for (uint64_t bytes : config.read_buffer_bytes) {
    if (std::optional<std::string> why = ended()) {
      in.decode_points.push_back({bytes, std::nullopt, *why});
      continue;
    }
    step(fmt::format("read buffer {} of {}", in.decode_points.size() + 1, reads), in.decode_points.size() + 1, reads);
    std::expected<MeasuredRate, std::string> bw = measure_read_bandwidth(*ctx, bytes, config);
    in.decode_points.push_back(bw ? DecodeMeasurement{bytes, bw->rate, bw->method}
                                  : DecodeMeasurement{bytes, std::nullopt, ended().value_or(bw.error())});
  }
  if (ctx->has_f16) {
    for (uint32_t m : config.prompt_lengths) {
      // One dispatch of the largest prompt can take minutes on a software
      // device, so each one is a step of its own.
      auto dispatch_step = [&](uint32_t number, uint32_t count) {
        step(fmt::format("GEMM dispatch {} of {}, {}-token prompt", number, count, m), number, count);
      };
      std::expected<MeasuredRate, std::string> rate =
          ended() ? std::unexpected(*ended())
                  : measure_fp16_gemm(*ctx, m, config.gemm_n, config.gemm_k, config, dispatch_step);
      if (!rate) rate = std::unexpected(ended().value_or(rate.error()));
      in.prefill_shapes.push_back(rate ? PrefillMeasurement{m, rate->rate, rate->method}
                                       : PrefillMeasurement{m, std::nullopt, rate.error()});
      if (!rate && !in.prefill_reason) in.prefill_reason = rate.error();
    }
  } else {
    in.prefill_reason = ctx->f16_unavailable_reason.value_or("Vulkan shaderFloat16 is unavailable");
  }
  return in;
}

}  // namespace hv
