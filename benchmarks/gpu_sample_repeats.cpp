// Does a GPU sample measure the device or the submission?
//
//   gpu_sample_repeats tiny [ROUNDS] [KIB]
//     A device copy of KIB KiB (64 by default): small enough that one
//     dispatch is a few tens of microseconds, less than the host's
//     submit-and-wait round trip. Each round measures its rate three ways,
//     side by side: as the measurements do (warm-ups by time, k dispatches
//     per sample chosen from them), with one dispatch per sample (k = 1), and
//     with 1,000 dispatches back to back in one submission (the reference).
//     The first should be within 10 % of the reference, the second far below.
//
//   gpu_sample_repeats gemm [M] [ROUNDS]
//     The FP16 GEMM of test set 5 (M x 4096 x 4096, M = 512 by default) as
//     one dispatch and cut into the row blocks its time calls for, in
//     alternating order: the blocked time over the whole one.
//
//   gpu_sample_repeats standard [llm]
//     The standard GPU compute section (and with `llm`, test set 5's device
//     read and FP16 GEMM), printing how each measurement submitted its
//     samples: dispatches per sample, row blocks per dispatch, and the median
//     time of one dispatch.
//
// On the software renderer, each dispatch wakes and waits for every worker
// thread, which costs about as much as a whole submission; run the tiny mode
// there with LP_NUM_THREADS=0 as well, which runs the dispatches on the
// queue's own thread, so that a dispatch is cheap and the submission is what
// costs, as on a graphics card. Give the machine's load (`uptime`) beside the
// figures.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/gpu/compute_kernels.h"
#include "bench/gpu/dispatch.h"
#include "bench/gpu/llm_inputs.h"
#include "bench/gpu/vk_builders.h"
#include "core/stats.h"
#include "shaders/device_copy.h"
#include "shaders/gemm_fp16.h"

namespace hv {
namespace {

constexpr std::array<VkDescriptorType, 2> kTwoStorage = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                                         VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};
constexpr uint32_t kBackToBack = 1000;

struct Round {
  double chosen_gbs = 0;
  uint32_t chosen_repeats = 0;
  double single_gbs = 0;
  double back_to_back_gbs = 0;
};

int tiny(int rounds, uint64_t kib) {
  std::optional<ComputeContext> ctx = open_compute_context();
  if (!ctx) {
    std::fprintf(stderr, "no Vulkan compute device\n");
    return 1;
  }
  const uint64_t bytes = kib << 10;
  auto kernel = vk::build_compute_kernel(ctx->device, shaders::device_copy(), kTwoStorage);
  auto src = vk::create_device_buffer(ctx->device, bytes,
                                      VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  auto dst = vk::create_device_buffer(ctx->device, bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
  if (!kernel || !src || !dst || !fill_buffer(*ctx, src->get(), 0x3F000000u)) {
    std::fprintf(stderr, "could not set up the copy\n");
    return 1;
  }
  const vk::BufferBinding bindings[] = {
      {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, src->get(), 0, bytes},
      {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, dst->get(), 0, bytes},
  };
  vk::write_buffer_descriptors(ctx->device, kernel->sets[0], bindings);
  const std::optional<GroupCounts> grid = grid_2d((bytes / 16 + 255) / 256, ctx->max_workgroup_count);
  if (!grid) return 1;
  const DispatchPart part{kernel->sets[0], *grid};
  const double work_gb = 2.0 * double(bytes) / 1e9;  // read plus write, as the copy figure counts it
  VkPipeline pipeline = kernel->pipeline.get();
  VkPipelineLayout layout = kernel->pipeline_layout.get();

  auto series_rate = [&](const SampleTiming& timing, uint32_t* repeats) {
    SeriesOptions o{.warmups = 3, .timed = 12, .timing = timing};
    std::optional<DispatchSeries> s = run_dispatch_series(*ctx, pipeline, layout, {&part, 1}, o);
    if (!s) return 0.0;
    if (repeats) *repeats = s->repeats;
    return rate_from_series(*s, work_gb).sustained;
  };
  auto back_to_back_rate = [&] {
    const SamplePlan plan{kBackToBack, {}};
    (void)timed_sample(*ctx, pipeline, layout, {&part, 1}, plan);  // warm-up
    std::vector<double> rates;
    for (int i = 0; i < 3; ++i) {
      const std::optional<double> t = timed_sample(*ctx, pipeline, layout, {&part, 1}, plan);
      if (t) rates.push_back(work_gb * kBackToBack / std::max(*t, kTimeFloorSeconds));
    }
    return median(rates);
  };

  fmt::print("device {}, copy of {} KiB ({:.6f} GB per dispatch)\n", ctx->device_name, kib, work_gb);
  fmt::print("{:>5} {:>12} {:>4} {:>12} {:>14} {:>10} {:>10}\n", "round", "chosen GB/s", "k", "k=1 GB/s",
             "1000 b2b GB/s", "chosen/b2b", "k=1/b2b");
  std::vector<double> chosen, single, reference, k_values;
  for (int r = 0; r < rounds; ++r) {
    Round round;
    round.chosen_gbs = series_rate(SampleTiming{}, &round.chosen_repeats);
    SampleTiming one;
    one.min_sample_seconds = 0;  // every sample one dispatch, after the same warm-up
    round.single_gbs = series_rate(one, nullptr);
    round.back_to_back_gbs = back_to_back_rate();
    fmt::print("{:>5} {:>12.2f} {:>4} {:>12.2f} {:>14.2f} {:>10.3f} {:>10.3f}\n", r + 1, round.chosen_gbs,
               round.chosen_repeats, round.single_gbs, round.back_to_back_gbs,
               round.chosen_gbs / round.back_to_back_gbs, round.single_gbs / round.back_to_back_gbs);
    chosen.push_back(round.chosen_gbs);
    single.push_back(round.single_gbs);
    reference.push_back(round.back_to_back_gbs);
    k_values.push_back(round.chosen_repeats);
  }
  const double m_chosen = median(chosen), m_single = median(single), m_reference = median(reference);
  fmt::print("median {:>11.2f} {:>4.0f} {:>12.2f} {:>14.2f} {:>10.3f} {:>10.3f}\n", m_chosen, median(k_values),
             m_single, m_reference, m_chosen / m_reference, m_single / m_reference);
  return 0;
}

int gemm(uint32_t m, int rounds) {
  std::optional<ComputeContext> ctx = open_compute_context();
  if (!ctx || !ctx->has_f16) {
    std::fprintf(stderr, "no Vulkan compute device with FP16\n");
    return 1;
  }
  constexpr uint32_t n = 4096, k = 4096;
  constexpr std::array<VkDescriptorType, 4> kBindings = {
      VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
      VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER};
  auto kernel = vk::build_compute_kernel(ctx->device, shaders::gemm_fp16(), kBindings, 1,
                                         VK_PIPELINE_CREATE_DISPATCH_BASE_BIT);
  constexpr VkBufferUsageFlags kInput = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  auto a = vk::create_device_buffer(ctx->device, uint64_t(m) * k * 2, kInput);
  auto b = vk::create_device_buffer(ctx->device, uint64_t(k) * n * 2, kInput);
  auto c = vk::create_device_buffer(ctx->device, uint64_t(m) * n * 4, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
  auto params = vk::create_uniform_buffer(ctx->device, {m, n, k, 0});
  if (!kernel || !a || !b || !c || !params || !fill_buffer(*ctx, a->get(), 0x3C003C00u) ||
      !fill_buffer(*ctx, b->get(), 0x3C003C00u)) {
    std::fprintf(stderr, "could not set up the GEMM\n");
    return 1;
  }
  const vk::BufferBinding bindings[] = {
      {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, a->get(), 0, a->size},
      {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, b->get(), 0, b->size},
      {2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, c->get(), 0, c->size},
      {3, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, params->get(), 0, params->size},
  };
  vk::write_buffer_descriptors(ctx->device, kernel->sets[0], bindings);
  const DispatchPart part{kernel->sets[0], {n / 16, m / 16, 1}};
  auto run = [&](const SamplePlan& plan) {
    return timed_sample(*ctx, kernel->pipeline.get(), kernel->pipeline_layout.get(), {&part, 1}, plan).value_or(0);
  };
  const double first = run(SamplePlan{});  // warm-up, and the time the blocks are planned from
  const SamplePlan blocked = plan_samples(std::vector<WarmupTime>{{1, first}}, m / 16, SampleTiming{});
  fmt::print("device {}, FP16 GEMM M = {}: {} blocks of at most {} rows of tiles\n", ctx->device_name, m,
             blocked.blocks.size(), blocked.blocks.empty() ? m / 16 : blocked.blocks.front().rows);
  fmt::print("{:>5} {:>10} {:>10} {:>14}\n", "round", "whole s", "blocked s", "blocked/whole");
  std::vector<double> ratios;
  for (int r = 0; r < rounds; ++r) {
    double whole = 0, split = 0;
    if (r % 2 == 0) {
      whole = run(SamplePlan{});
      split = run(blocked);
    } else {
      split = run(blocked);
      whole = run(SamplePlan{});
    }
    ratios.push_back(split / std::max(whole, kTimeFloorSeconds));
    fmt::print("{:>5} {:>10.3f} {:>10.3f} {:>14.3f}\n", r + 1, whole, split, ratios.back());
  }
  fmt::print("median blocked/whole {:.3f}\n", median(ratios));
  return 0;
}

void print_series(const SeriesReport& r) {
  fmt::print("{:<18} {:>6} dispatches per sample {:>5} blocks per dispatch  median dispatch {:.6f} s\n",
             r.measurement, r.repeats, r.blocks,
             median(std::vector<double>(r.dispatch_seconds.begin(), r.dispatch_seconds.end())));
  std::fflush(stdout);
}

int standard(bool with_llm) {
  GpuConfig config;
  config.on_series = print_series;
  ProgressReporter reporter([](const ProgressEvent&) {});
  std::optional<GpuResult> gpu = measure_gpu_compute(reporter, config);
  if (!gpu) {
    std::fprintf(stderr, "the GPU compute section gave no record\n");
    return 1;
  }
  fmt::print("fp32 {:.1f} GFLOP/s, fp16 {:.1f}, matmul {:.2f}, copy {:.2f} GB/s, texture fill {:.3f} GPix/s\n",
             gpu->fp32.sustained, gpu->fp16.sustained, gpu->matmul.sustained, gpu->copy.sustained,
             gpu->texture_fill_gpixs);
  if (!with_llm) return 0;
  const LlmInputs in = measure_llm_inputs(config);
  for (const DecodeMeasurement& d : in.decode_points) {
    fmt::print("read {} bytes: {}\n", d.bytes,
               d.bandwidth_gbs ? fmt::format("{:.3f} GB/s", *d.bandwidth_gbs) : d.method);
  }
  for (const PrefillMeasurement& p : in.prefill_shapes) {
    fmt::print("gemm M = {}: {}\n", p.prompt_tokens,
               p.gemm_gflops ? fmt::format("{:.3f} GFLOP/s", *p.gemm_gflops) : p.method);
  }
  return 0;
}

}  // namespace
}  // namespace hv

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "tiny";
  if (mode == "tiny") {
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const long kib = argc > 3 ? std::atol(argv[3]) : 64;
    return hv::tiny(rounds, kib > 0 ? uint64_t(kib) : 64);
  }
  if (mode == "gemm") {
    const long m = argc > 2 ? std::atol(argv[2]) : 512;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;
    return hv::gemm(m > 0 && m % 16 == 0 ? uint32_t(m) : 512, rounds);
  }
  if (mode == "standard") return hv::standard(argc > 2 && std::string_view(argv[2]) == "llm");
  std::fprintf(stderr, "usage: %s tiny [ROUNDS] [KIB] | gemm [M] [ROUNDS] | standard [llm]\n", argv[0]);
  return 2;
}
