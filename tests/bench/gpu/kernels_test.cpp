// The compute kernels on the real device at small sizes, under the
// validation layer: what the shaders compute (read back here, never in the
// program), and the measurements with their failure texts.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <cstring>

#include "bench/gpu/compute_kernels.h"
#include "bench/gpu/dispatch.h"
#include "bench/gpu/llm_inputs.h"
#include "bench/gpu/vk_builders.h"
#include "shaders/device_copy.h"
#include "shaders/device_read.h"
#include "shaders/fp16_fma.h"
#include "shaders/fp32_fma.h"
#include "shaders/gemm_fp16.h"
#include "shaders/matmul_fp32.h"
#include "shaders/texture_fill.h"
#include "support/scoped_env.h"
#include "support/small_gpu_config.h"
#include "support/vulkan_validation.h"

namespace hv {
namespace {

using hv::testing::ScopedEnv;
using hv::testing::small_gpu_config;

const GpuConfig kConfig = small_gpu_config();

class Kernels : public hv::testing::ValidatedGpuTest {
 protected:
  void SetUp() override {
    // The base goes first so that its setup is in place before a Vulkan instance or device is
    // created. A fatal failure here keeps the test body from running.
    ValidatedGpuTest::SetUp();
    ctx_ = open_compute_context();
    ASSERT_TRUE(ctx_.has_value());
  }
  void TearDown() override {
    // Destroying the device is what makes the layer report objects still alive on it, so the order
    // decides whether leaks are seen.
    ctx_.reset();  // before the layer's report is read
    ValidatedGpuTest::TearDown();
  }

  // A storage buffer the test can read and write through a mapping.
  struct Mapped {
    // Members are destroyed in reverse order, so the mapping goes before the buffer it looks into.
    vk::Buffer buffer;
    vk::MemoryMapping mapping;
    template <typename T>
    T* as() {
      return static_cast<T*>(mapping.data());
    }
  };
  Mapped mapped(uint64_t bytes) {
    // Host memory lets a test prepare input and inspect output directly, without staging copies.
    // The mapping stays open while the GPU works, which Vulkan permits.
    auto b = vk::create_host_buffer(ctx_->device, bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    EXPECT_TRUE(b.has_value());
    auto m = vk::map_buffer(ctx_->device, *b);
    EXPECT_TRUE(m.has_value());
    return {std::move(*b), std::move(*m)};
  }

  // A matrix kernel with A, B, C and its parameter block bound the way the
  // matrix kernels expect (the pipeline is made for row blocks, as the
  // measurements make it); none when either cannot be made.
  struct Gemm {
    vk::Buffer block;
    vk::ComputeKernel kernel;
  };
  std::optional<Gemm> gemm(std::span<const uint32_t> spirv, Mapped& a, Mapped& b, Mapped& c,
                           const std::array<uint32_t, 4>& params);

  // Runs one sample of `groups` of that kernel as `plan` submits it.
  bool multiply(std::span<const uint32_t> spirv, Mapped& a, Mapped& b, Mapped& c,
                const std::array<uint32_t, 4>& params, const GroupCounts& groups, const SamplePlan& plan = {});

  // Optional so that a test can end the context early; the helpers above need it to be set.
  std::optional<ComputeContext> ctx_;
};

constexpr std::array<VkDescriptorType, 2> kTwoStorage = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                                         VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};
constexpr std::array<VkDescriptorType, 1> kOneStorage = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};
// Position is the binding number: 0 to 2 are matrices A, B and C, and 3 is the parameter block.
constexpr std::array<VkDescriptorType, 4> kGemmBindings = {
    VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
    VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER};

std::optional<Kernels::Gemm> Kernels::gemm(std::span<const uint32_t> spirv, Mapped& a, Mapped& b, Mapped& c,
                                           const std::array<uint32_t, 4>& params) {
  auto block = vk::create_uniform_buffer(ctx_->device, params);
  auto kernel = vk::build_compute_kernel(ctx_->device, spirv, kGemmBindings, 1, VK_PIPELINE_CREATE_DISPATCH_BASE_BIT);
  if (!block || !kernel) return std::nullopt;
  const vk::BufferBinding bindings[] = {
      {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, a.buffer.get(), 0, a.buffer.size},
      {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, b.buffer.get(), 0, b.buffer.size},
      {2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, c.buffer.get(), 0, c.buffer.size},
      {3, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, block->get(), 0, 16},
  };
  vk::write_buffer_descriptors(ctx_->device, kernel->sets[0], bindings);
  return Gemm{std::move(*block), std::move(*kernel)};
}

bool Kernels::multiply(std::span<const uint32_t> spirv, Mapped& a, Mapped& b, Mapped& c,
                       const std::array<uint32_t, 4>& params, const GroupCounts& groups, const SamplePlan& plan) {
  std::optional<Gemm> g = gemm(spirv, a, b, c, params);
  if (!g) return false;
  const DispatchPart part{g->kernel.sets[0], groups};
  return timed_sample(*ctx_, g->kernel.pipeline.get(), g->kernel.pipeline_layout.get(), {&part, 1}, plan).has_value();
}

// Dispatches over `ranges` the way the copy and fill measurements do.
std::vector<DispatchPart> parts_for(const ComputeContext& ctx, const vk::ComputeKernel& k,
                                    const std::vector<BindingRange>& ranges) {
  std::vector<DispatchPart> parts;
  for (size_t i = 0; i < ranges.size(); ++i) {
    // Elements are 16 bytes and a workgroup handles 256 of them, rounded up: a 16 KiB range has
    // 1024 elements and takes 4 groups, the 8 KiB one takes 2. Set i must belong to range i.
    parts.push_back({k.sets[i], *grid_2d((ranges[i].bytes / 16 + 255) / 256, ctx.max_workgroup_count)});
  }
  return parts;
}

TEST_F(Kernels, CopyAndFillCoverEveryByteAcrossSplitBindings) {
  constexpr uint64_t kBytes = 72 << 10;  // 16 KiB ranges and a last one of 8 KiB
  // The split uses the device's real offset alignment, since these offsets go into descriptors.
  const auto ranges = binding_ranges(kBytes, 16 << 10, ctx_->min_storage_buffer_offset_alignment, 4096);
  ASSERT_EQ(ranges.size(), 5u);

  Mapped src = mapped(kBytes), dst = mapped(kBytes), texels = mapped(kBytes);
  // An odd multiplier makes the words distinct modulo 2^32, so data copied from a wrong offset
  // cannot pass for the right data.
  for (uint32_t i = 0; i < kBytes / 4; ++i) src.as<uint32_t>()[i] = i * 2654435761u;
  // Zeroed so that a word the kernel leaves out differs from the source; word 0 is the single
  // source word that is itself 0.
  std::memset(dst.mapping.data(), 0, kBytes);

  // One descriptor set per range, because all ranges are dispatched together and each needs its
  // own offsets.
  auto copy = vk::build_compute_kernel(ctx_->device, shaders::device_copy(), kTwoStorage, uint32_t(ranges.size()));
  auto fill = vk::build_compute_kernel(ctx_->device, shaders::texture_fill(), kOneStorage, uint32_t(ranges.size()));
  ASSERT_TRUE(copy && fill);
  for (size_t i = 0; i < ranges.size(); ++i) {
    // Source and destination use the same offset, so that every range lands at its own place in
    // the copy.
    const vk::BufferBinding c[] = {
        {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, src.buffer.get(), ranges[i].offset, ranges[i].bytes},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, dst.buffer.get(), ranges[i].offset, ranges[i].bytes},
    };
    vk::write_buffer_descriptors(ctx_->device, copy->sets[i], c);
    const vk::BufferBinding f{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, texels.buffer.get(), ranges[i].offset,
                              ranges[i].bytes};
    vk::write_buffer_descriptors(ctx_->device, fill->sets[i], {&f, 1});
  }
  ASSERT_TRUE(timed_dispatch(*ctx_, copy->pipeline.get(), copy->pipeline_layout.get(),
                             parts_for(*ctx_, *copy, ranges)));
  ASSERT_TRUE(timed_dispatch(*ctx_, fill->pipeline.get(), fill->pipeline_layout.get(),
                             parts_for(*ctx_, *fill, ranges)));

  EXPECT_EQ(std::memcmp(src.mapping.data(), dst.mapping.data(), kBytes), 0);
  const float* t = texels.as<float>();
  for (uint32_t i = 0; i < kBytes / 16; ++i) {
    // Here i counts across the whole buffer, while a shader's index starts again in each binding.
    // The two agree because every range starts at a multiple of 1024 texels, which leaves the low
    // 8 bits unchanged.
    ASSERT_EQ(t[4 * i], float(i & 255) / 255.0f) << i;
    ASSERT_EQ(t[4 * i + 1], 0.5f);
    ASSERT_EQ(t[4 * i + 2], 0.25f);
    ASSERT_EQ(t[4 * i + 3], 1.0f);
  }
}

constexpr std::array<VkDescriptorType, 2> kFlopsBindings = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                                            VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER};

// A dispatch of microseconds: the warm-ups run past their count until the
// warm-up time has passed (and exactly their count without one), and each
// timed sample repeats the dispatch in one submission, under the validation
// layer, keeping the series' count of samples.
TEST_F(Kernels, ShortDispatchesWarmUpByTimeAndRepeatInEachSample) {
  Mapped out = mapped(256 * 4);
  auto block = vk::create_uniform_buffer(ctx_->device, {4, 0, 0, 0});
  auto kernel = vk::build_compute_kernel(ctx_->device, shaders::fp32_fma(), kFlopsBindings);
  ASSERT_TRUE(block && kernel);
  const vk::BufferBinding bindings[] = {
      {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, out.buffer.get(), 0, out.buffer.size},
      {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, block->get(), 0, 16},
  };
  vk::write_buffer_descriptors(ctx_->device, kernel->sets[0], bindings);
  auto series = [&](double warmup_seconds, double min_sample_seconds) {
    SeriesOptions o{.warmups = 2, .timed = 3};
    o.timing.warmup_seconds = warmup_seconds;
    o.timing.min_sample_seconds = min_sample_seconds;
    const uint64_t before = ctx_->commands.submissions();
    auto s = run_dispatch_series(*ctx_, kernel->pipeline.get(), kernel->pipeline_layout.get(), kernel->sets[0],
                                 {1, 1, 1}, o);
    return std::pair(s, ctx_->commands.submissions() - before);
  };

  const auto [counted, counted_submissions] = series(0.0, 0.0);
  ASSERT_TRUE(counted);
  EXPECT_EQ(counted->repeats, 1u);
  EXPECT_EQ(counted_submissions, 5u);

  const auto [timed, timed_submissions] = series(0.05, 0.01);
  ASSERT_TRUE(timed);
  EXPECT_GT(timed->repeats, 1u);
  EXPECT_EQ(timed->blocks, 1u);
  EXPECT_EQ(timed->count, 3u);
  EXPECT_GT(timed_submissions, 6u);  // 50 ms of warm-ups of about 10 ms each, past the first two
}

// The multiply-add chains on the processor. Each step x = x * m + c is
// rounded after the multiply and after the add, or once when the compiler
// fuses them (a shader may, the kernel does not forbid it); `round` gives the
// kernel's precision.
template <class Round>
double chains_model(double m, double c, double first, uint32_t iterations, bool fused, Round round) {
  // Four independent chains, of which only the first start value varies by invocation. With zero
  // iterations the result is just first + 3.5, which checks the start values and the final sum on
  // their own.
  double acc[4] = {first, 0.75, 1.25, 1.5};
  // One iteration stands for four steps on each chain.
  for (uint32_t step = 0; step < iterations * 4; ++step) {
    for (double& a : acc) a = fused ? round(a * m + c) : round(round(a * m) + c);
  }
  // Added from left to right with rounding after each addition, because floating-point sums depend
  // on the order.
  return round(round(round(acc[0] + acc[1]) + acc[2]) + acc[3]);
}

TEST_F(Kernels, MultiplyAddKernelsComputeTheirChains) {
  constexpr uint32_t kGroups = 2;  // 512 invocations: every g AND 7 and g AND 3
  constexpr uint32_t kInvocations = kGroups * 256;
  // Runs one kernel over all invocations and returns a copy of its output, as the mapping ends
  // with the lambda.
  auto run = [&](std::span<const uint32_t> spirv, uint32_t iterations) {
    Mapped out = mapped(kInvocations * 4);
    // All bits set is a NaN in single precision and equals nothing, so an invocation that never
    // wrote its result fails the comparison.
    std::memset(out.mapping.data(), 0xFF, kInvocations * 4);
    auto block = vk::create_uniform_buffer(ctx_->device, {iterations, 0, 0, 0});
    auto kernel = vk::build_compute_kernel(ctx_->device, spirv, kFlopsBindings);
    EXPECT_TRUE(block && kernel);
    const vk::BufferBinding bindings[] = {
        {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, out.buffer.get(), 0, out.buffer.size},
        {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, block->get(), 0, 16},
    };
    vk::write_buffer_descriptors(ctx_->device, kernel->sets[0], bindings);
    EXPECT_TRUE(timed_dispatch(*ctx_, kernel->pipeline.get(), kernel->pipeline_layout.get(), kernel->sets[0],
                               {kGroups, 1, 1}));
    return std::vector<float>(out.as<float>(), out.as<float>() + kInvocations);
  };

  auto single = [](double v) { return double(float(v)); };
  // 0 checks the start values, 1 a single round of steps, and 5 whether rounding still agrees
  // after 20 steps.
  for (uint32_t iterations : {0u, 1u, 5u}) {
    const std::vector<float> out = run(shaders::fp32_fma(), iterations);
    for (uint32_t g = 0; g < kInvocations; ++g) {
      // The low three bits of g give eight multipliers and the low two bits four start values. The
      // sum is rounded to single again because double would keep bits the shader cannot hold.
      const double m = single(double(std::bit_cast<float>(0x3F800008u)) + (g & 7));
      const double c = std::bit_cast<float>(0x3F7FFFEFu);
      const double first = 0.5 + (g & 3);
      const float separate = float(chains_model(m, c, first, iterations, false, single));
      const float fused = float(chains_model(m, c, first, iterations, true, single));
      // Either rounding is accepted, but it must match exactly: the model allows all steps fused
      // or none.
      ASSERT_TRUE(out[g] == separate || out[g] == fused)
          << "FP32 invocation " << g << ", " << iterations << " iterations: " << out[g] << ", model " << separate;
    }
  }

  // Returns without marking the test as skipped, since the single-precision half has already been
  // checked.
  if (!ctx_->has_f16) return;
  // In half precision c is below half a unit of every value it meets, and
  // eight steps of m = 8 overflow to infinity, which the model reproduces.
  auto half = [](double v) { return double(_Float16(v)); };
  // One iteration at m = 8 multiplies by 8^4 = 4096, so the largest start, 3.5, reaches about
  // 14336, below the half-precision maximum of 65504. Two iterations multiply by 8^8 and overflow.
  // Infinity compares equal to itself, so the check below still holds.
  for (uint32_t iterations : {0u, 1u, 2u}) {
    const std::vector<float> out = run(shaders::fp16_fma(), iterations);
    for (uint32_t g = 0; g < kInvocations; ++g) {
      const double c = double(std::bit_cast<_Float16>(uint16_t{0x0A8E}));
      const float separate = float(chains_model(1.0 + (g & 7), c, 0.5 + (g & 3), iterations, false, half));
      const float fused = float(chains_model(1.0 + (g & 7), c, 0.5 + (g & 3), iterations, true, half));
      ASSERT_TRUE(out[g] == separate || out[g] == fused)
          << "FP16 invocation " << g << ", " << iterations << " iterations: " << out[g] << ", model " << separate;
    }
  }
}

// The read kernel must load every element: a planted element whose words XOR
// to the kernel's marker sets the sink wherever it sits. Rows of three
// workgroups put grid-row boundaries inside a small buffer.
TEST_F(Kernels, ReadKernelSeesEveryElement) {
  // Makes 1636 elements, which take 7 workgroups; at three per row that is two full rows and one
  // group in a third.
  constexpr uint32_t kElements = 3 * 256 * 2 + 100;  // the third row partly filled
  Mapped source = mapped(uint64_t(kElements) * 16), sink = mapped(4);
  auto kernel = vk::build_compute_kernel(ctx_->device, shaders::device_read(), kTwoStorage);
  ASSERT_TRUE(kernel);
  const vk::BufferBinding bindings[] = {
      {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, source.buffer.get(), 0, source.buffer.size},
      {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, sink.buffer.get(), 0, 4},
  };
  vk::write_buffer_descriptors(ctx_->device, kernel->sets[0], bindings);
  // Only the x limit is lowered, which forces several rows without needing a buffer of millions of
  // elements.
  const std::array<uint32_t, 3> narrow = {3, ctx_->max_workgroup_count[1], ctx_->max_workgroup_count[2]};
  const std::optional<GroupCounts> grid = grid_2d((kElements + 255) / 256, narrow);
  ASSERT_TRUE(grid);
  ASSERT_EQ(grid->x, 3u);
  ASSERT_EQ(grid->y, 3u);

  // Runs the kernel over a zeroed buffer with at most one planted element and tells whether the
  // sink was set to 1. Clearing everything first removes the element planted by the previous call.
  auto seen = [&](std::optional<uint32_t> planted) {
    std::memset(source.mapping.data(), 0, uint64_t(kElements) * 16);
    if (planted) source.as<uint32_t>()[*planted * 4 + 2] = 0xDEADBEEFu;  // the z word
    *sink.as<uint32_t>() = 0;
    EXPECT_TRUE(timed_dispatch(*ctx_, kernel->pipeline.get(), kernel->pipeline_layout.get(), kernel->sets[0], *grid));
    return *sink.as<uint32_t>() == 1;
  };
  // Without a planted element the sink must stay clear, or the hits below would prove nothing.
  EXPECT_FALSE(seen(std::nullopt));
  // Covers the first element, the end of the first workgroup, both sides of the row boundaries at
  // 3 x 256 = 768 and 1536, and the last element in the partly filled group.
  for (uint32_t at : {0u, 255u, 767u, 768u, 1535u, 1536u, kElements - 1}) EXPECT_TRUE(seen(at)) << "element " << at;
}

// Small whole numbers keep every product and sum exact in half and single precision.
float small_value(uint32_t i, uint32_t j, uint32_t mul) { return float(int((i * mul + j) % 7) - 3); }

// Each product is computed whole, cut into row blocks (one row of tiles
// each, and uneven blocks) and repeated in one submission: every way must
// give the same exact product.
std::vector<std::pair<std::string, SamplePlan>> multiply_plans(uint32_t tile_rows) {
  return {
      {"whole", SamplePlan{}},
      {"one row per block", SamplePlan{1, row_blocks(tile_rows, std::nullopt, kMaxBlockSeconds)}},
      {"blocks of two rows", SamplePlan{1, row_blocks(tile_rows, kMaxBlockSeconds / 2, kMaxBlockSeconds)}},
      {"three repeats", SamplePlan{3, {}}},
  };
}

// A series allowed to cut its dispatches, with a bound no block can meet:
// every dispatch is its rows of tiles one by one, never repeated, and still
// one sample each. (The measurements allow it on graphics cards only.)
TEST_F(Kernels, SeriesCutsLongDispatchesIntoRowBlocks) {
  EXPECT_EQ(cuts_long_dispatches(*ctx_), ctx_->device_info.type != VK_PHYSICAL_DEVICE_TYPE_CPU);
  constexpr uint32_t n = 64;  // 4 rows of tiles
  Mapped a = mapped(n * n * 4), b = mapped(n * n * 4), c = mapped(n * n * 4);
  std::optional<Gemm> g = gemm(shaders::matmul_fp32(), a, b, c, {n, 0, 0, 0});
  ASSERT_TRUE(g);
  SeriesOptions o{.warmups = 1, .timed = 3, .row_blocks = true};
  o.timing = {.warmup_seconds = 0, .min_sample_seconds = 0.02, .max_block_seconds = 1e-12};
  const uint64_t before = ctx_->commands.submissions();
  auto series = run_dispatch_series(*ctx_, g->kernel.pipeline.get(), g->kernel.pipeline_layout.get(),
                                    g->kernel.sets[0], {n / 16, n / 16, 1}, o);
  ASSERT_TRUE(series);
  EXPECT_EQ(series->blocks, 4u);
  EXPECT_EQ(series->repeats, 1u);
  EXPECT_EQ(series->count, 3u);
  EXPECT_EQ(ctx_->commands.submissions() - before, 4u * 4u);
}

TEST_F(Kernels, MatrixMultipliesComputeTheProduct) {
  constexpr uint32_t M = 80, N = 48, K = 64;  // not square, to catch a swapped index; 5 rows of tiles
  std::vector<double> expected(M * N, 0.0);
  for (uint32_t i = 0; i < M; ++i) {
    for (uint32_t j = 0; j < N; ++j) {
      for (uint32_t k = 0; k < K; ++k) expected[i * N + j] += double(small_value(i, k, 3)) * small_value(k, j, 5);
    }
  }

  // FP16 with FP32 accumulation.
  if (ctx_->has_f16) {
    Mapped a = mapped(M * K * 2), b = mapped(K * N * 2), c = mapped(M * N * 4);
    for (uint32_t i = 0; i < M; ++i) {
      for (uint32_t k = 0; k < K; ++k) a.as<_Float16>()[i * K + k] = _Float16(small_value(i, k, 3));
    }
    for (uint32_t k = 0; k < K; ++k) {
      for (uint32_t j = 0; j < N; ++j) b.as<_Float16>()[k * N + j] = _Float16(small_value(k, j, 5));
    }
    for (const auto& [how, plan] : multiply_plans(M / 16)) {
      std::memset(c.mapping.data(), 0xFF, M * N * 4);
      ASSERT_TRUE(multiply(shaders::gemm_fp16(), a, b, c, {M, N, K, 0}, {N / 16, M / 16, 1}, plan)) << how;
      for (uint32_t i = 0; i < M * N; ++i) ASSERT_EQ(c.as<float>()[i], expected[i]) << "FP16 element " << i << ", " << how;
    }
  }

  // The FP32 kernel is square: check its n x n product with the same values.
  constexpr uint32_t n = 48;
  Mapped a = mapped(n * n * 4), b = mapped(n * n * 4), c = mapped(n * n * 4);
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = 0; j < n; ++j) {
      a.as<float>()[i * n + j] = small_value(i, j, 3);
      b.as<float>()[i * n + j] = small_value(i, j, 5);
    }
  }
  for (const auto& [how, plan] : multiply_plans(n / 16)) {
    std::memset(c.mapping.data(), 0xFF, n * n * 4);
    ASSERT_TRUE(multiply(shaders::matmul_fp32(), a, b, c, {n, 0, 0, 0}, {n / 16, n / 16, 1}, plan)) << how;
    for (uint32_t i = 0; i < n; ++i) {
      for (uint32_t j = 0; j < n; ++j) {
        double want = 0;
        for (uint32_t k = 0; k < n; ++k) want += double(small_value(i, k, 3)) * small_value(k, j, 5);
        ASSERT_EQ(c.as<float>()[i * n + j], want) << "FP32 element " << i << "," << j << ", " << how;
      }
    }
  }
}

TEST_F(Kernels, EveryMeasurementYieldsARateAtSmallSizes) {
  GpuConfig config = small_gpu_config();
  std::optional<Bandwidth> fp32 = run_flops_kernel(*ctx_, shaders::fp32_fma(), 1, config);
  ASSERT_TRUE(fp32.has_value());
  EXPECT_GT(fp32->sustained, 0.0);
  // Peak comes from the shortest time and sustained from the average one, so peak cannot be the
  // lower.
  EXPECT_GE(fp32->peak, fp32->sustained);
  if (ctx_->has_f16) {
    // A missing result becomes a default Bandwidth, which fails the check without dereferencing an
    // empty optional.
    EXPECT_GT(run_flops_kernel(*ctx_, shaders::fp16_fma(), 1, config).value_or(Bandwidth{}).sustained, 0.0);
  }
  EXPECT_GT(measure_matmul(*ctx_, config).sustained, 0.0);
  EXPECT_GT(measure_device_copy(*ctx_, config).sustained, 0.0);  // five bindings
  EXPECT_GT(measure_texture_fill(*ctx_, config), 0.0);
  const Bandwidth transfer = measure_host_transfer(*ctx_, config);
  EXPECT_GT(transfer.sustained, 0.0);
  EXPECT_EQ(transfer.sustained, transfer.peak);  // one settled sample
  EXPECT_EQ(transfer.spread, 0.0);

  config.max_binding_bytes = 0;  // one binding per buffer
  EXPECT_GT(measure_device_copy(*ctx_, config).sustained, 0.0);
  EXPECT_GT(measure_texture_fill(*ctx_, config), 0.0);

  config.matmul_n = 40;  // not a multiple of 16
  // These measurements signal failure by a rate of 0, unlike the read and FP16 GEMM ones, which
  // return a reason.
  EXPECT_EQ(measure_matmul(*ctx_, config).sustained, 0.0);
  config.max_binding_bytes = 100;  // below one workgroup's 4 KiB: no valid split
  EXPECT_EQ(measure_device_copy(*ctx_, config).sustained, 0.0);
  EXPECT_EQ(measure_texture_fill(*ctx_, config), 0.0);
}

template <typename T>
std::string error_text(const std::expected<T, std::string>& r) {
  // Makes an unexpected success comparable too: it appears as "(measured)" in the failure message
  // instead of reading an error that does not exist.
  return r ? std::string("(measured)") : r.error();
}

TEST_F(Kernels, ReadBandwidthReasons) {
  const std::string over = fmt::format("4.0 GB read buffer exceeds maxStorageBufferRange ({:.1f} GB)",
                                       double(ctx_->max_storage_buffer_range) / 1e9);
  struct Case {
    uint64_t bytes;
    std::string reason;
  };
  const Case cases[] = {
      {0, "read buffer size must be a non-zero multiple of 16 bytes"},
      {20, "read buffer size must be a non-zero multiple of 16 bytes"},
      {4'000'000'000, over},
      {ctx_->max_storage_buffer_range / 16 * 16 + 16,
       fmt::format("{:.1f} GB read buffer exceeds maxStorageBufferRange ({:.1f} GB)",
                   double(ctx_->max_storage_buffer_range / 16 * 16 + 16) / 1e9,
                   double(ctx_->max_storage_buffer_range) / 1e9)},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(measure_read_bandwidth(*ctx_, c.bytes, kConfig)), c.reason) << c.bytes;
  // The largest size the device accepts is measured: the limit itself, which
  // on the software device is a grid of many thousand workgroups.
  const uint64_t largest = ctx_->max_storage_buffer_range / 16 * 16;
  for (uint64_t bytes : {uint64_t(16), uint64_t(4096 + 16), uint64_t(1) << 20, largest}) {
    auto bw = measure_read_bandwidth(*ctx_, bytes, kConfig);
    ASSERT_TRUE(bw.has_value()) << bytes << ": " << bw.error();
    EXPECT_GT(bw->rate, 0.0);
    EXPECT_EQ(bw->method, kReadMethod);  // the software device's one heap is device-local
  }
}

TEST_F(Kernels, Fp16GemmReasons) {
  if (!ctx_->has_f16) GTEST_SKIP() << "the device has no shaderFloat16";
  const uint64_t limit = ctx_->max_storage_buffer_range;
  auto over = [&](const char* name, uint64_t bytes) {
    return fmt::format("FP16 GEMM matrix {} ({:.1f} MB) exceeds maxStorageBufferRange ({:.1f} MB)", name,
                       double(bytes) / 1e6, double(limit) / 1e6);
  };
  // Dimensions just past the limit for one matrix at a time (16 is the smallest edge).
  const uint32_t big = uint32_t((limit / 2 / 16 + 16) / 16 * 16);
  const uint32_t big_c = uint32_t((limit / 4 / 16 + 16) / 16 * 16);
  struct Case {
    uint32_t m, n, k;
    std::string reason;
  };
  const Case cases[] = {
      {24, 32, 32, "FP16 GEMM dimensions must be non-zero multiples of 16"},
      {16, 16, 0, "FP16 GEMM dimensions must be non-zero multiples of 16"},
      {16, 16, 8, "FP16 GEMM dimensions must be non-zero multiples of 16"},
      {big, 16, 16, over("A", uint64_t(big) * 16 * 2)},
      {16, 16, big, over("A", uint64_t(big) * 16 * 2)},  // A before B
      {16, big_c, 16, over("C", uint64_t(big_c) * 16 * 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_text(measure_fp16_gemm(*ctx_, c.m, c.n, c.k, kConfig)), c.reason) << c.m << "x" << c.n << "x" << c.k;
  }
  auto rate = measure_fp16_gemm(*ctx_, 16, 32, 48, kConfig);
  ASSERT_TRUE(rate.has_value()) << rate.error();
  EXPECT_GT(rate->rate, 0.0);
  EXPECT_EQ(rate->method, kGemmMethod);
}

TEST_F(Kernels, LlmInputsAtSmallSizes) {
  ctx_.reset();  // the section opens its own context
  std::vector<std::string> steps;
  const ProgressReporter reporter([&](const ProgressEvent& e) {
    EXPECT_EQ(e.task, TaskId::Llm);
    steps.push_back(step_text(e));
  });
  const LlmInputs in = measure_llm_inputs(small_gpu_config(), &reporter);
  // Each read buffer, then each dispatch of each prompt length, warm-ups included.
  std::vector<std::string> expected = {"read buffer 1 of 2", "read buffer 2 of 2"};
  for (uint32_t m : {32, 16}) {
    for (int i = 1; i <= 7; ++i) expected.push_back(fmt::format("GEMM dispatch {} of 7, {}-token prompt", i, m));
  }
  EXPECT_EQ(steps, expected);
  ASSERT_EQ(in.decode_points.size(), 2u);
  EXPECT_EQ(in.decode_points[0].bytes, 64u << 10);
  EXPECT_GT(in.decode_points[0].bandwidth_gbs.value_or(0), 0.0);
  EXPECT_EQ(in.decode_points[0].method, kReadMethod);
  EXPECT_FALSE(in.decode_points[1].bandwidth_gbs.has_value());
  EXPECT_TRUE(in.decode_points[1].method.starts_with("4.0 GB read buffer exceeds maxStorageBufferRange"));
  EXPECT_GT(in.vram_gb, 0u);
  ASSERT_EQ(in.prefill_shapes.size(), 2u);
  EXPECT_EQ(in.prefill_shapes[0].prompt_tokens, 32u);
  EXPECT_EQ(in.prefill_shapes[1].prompt_tokens, 16u);
  for (const auto& s : in.prefill_shapes) {
    EXPECT_GT(s.gemm_gflops.value_or(0), 0.0);
    EXPECT_EQ(s.method, kGemmMethod);
  }
  EXPECT_FALSE(in.prefill_reason.has_value());
}

// Compares events as the text a user would see, which covers their order and the formatting
// together.
std::vector<std::string> event_lines(const std::vector<ProgressEvent>& events) {
  std::vector<std::string> lines;
  for (const auto& e : events) lines.push_back(progress_line(e));
  return lines;
}

TEST_F(Kernels, SectionReportsItsFourTasks) {
  ctx_.reset();
  // Declared before the reporter, whose callback refers to it, so that it is destroyed after the
  // reporter.
  std::vector<ProgressEvent> events;
  ProgressReporter reporter([&](const ProgressEvent& e) { events.push_back(e); });
  std::optional<GpuResult> gpu = measure_gpu_compute(reporter, small_gpu_config());
  ASSERT_TRUE(gpu.has_value());
  EXPECT_FALSE(gpu->device.empty());
  EXPECT_EQ(gpu->backend, "Vulkan");
  EXPECT_GT(gpu->vram_gb, 0u);
  EXPECT_GT(gpu->fp32.sustained, 0.0);
  EXPECT_GT(gpu->matmul.sustained, 0.0);
  EXPECT_GT(gpu->copy.sustained, 0.0);
  EXPECT_GT(gpu->host_transfer.sustained, 0.0);
  EXPECT_GT(gpu->texture_fill_gpixs, 0.0);
  EXPECT_EQ(gpu->f16_unavailable_reason.has_value(), !gpu->has_f16);
  // A supported FP16 run must also have produced a rate, and an unsupported one must have left it
  // at 0.
  EXPECT_EQ(gpu->has_f16, gpu->fp16.sustained > 0);

  // Rates change from run to run, so the expected lines are formatted from the returned result.
  // Device copy and host transfer share one line, and an unsupported FP16 task still starts and
  // finishes, with its reason.
  const std::vector<std::string> expected = {
      "  GPU FP32...\n",
      fmt::format("  GPU FP32 - {:.0f} GFLOP/s\n", gpu->fp32.sustained),
      "  GPU FP16...\n",
      gpu->has_f16 ? fmt::format("  GPU FP16 - {:.0f} GFLOP/s ({:.1f}x FP32)\n", gpu->fp16.sustained,
                                 gpu->fp16.sustained / gpu->fp32.sustained)
                   : std::string("  GPU FP16 - no FP16 support on this device\n"),
      "  GPU matrix multiply...\n",
      fmt::format("  GPU matrix multiply - {:.0f} GFLOP/s\n", gpu->matmul.sustained),
      "  GPU memory copy...\n",
      fmt::format("  GPU memory copy - {:.0f} GB/s device, {:.1f} GB/s PCIe\n", gpu->copy.sustained,
                  gpu->host_transfer.sustained),
  };
  EXPECT_EQ(event_lines(events), expected);
}

TEST_F(Kernels, NoFp32ResultEndsTheSection) {
  GpuConfig config = small_gpu_config();
  // Has to read the limit before the context is released on the next line.
  config.flops_groups = ctx_->max_workgroup_count[0] + 1;  // refused before recording
  ctx_.reset();
  std::vector<ProgressEvent> events;
  ProgressReporter reporter([&](const ProgressEvent& e) { events.push_back(e); });
  EXPECT_FALSE(measure_gpu_compute(reporter, config).has_value());
  // The first task starts but never finishes, and no later task starts: the other results are not
  // attempted without an FP32 rate.
  EXPECT_EQ(event_lines(events), std::vector<std::string>{"  GPU FP32...\n"});
  EXPECT_FALSE(reporter.is_finished(TaskId::GpuFp32));
}

TEST_F(Kernels, NoDevice) {
  ctx_.reset();
  ScopedEnv index("HV_GPU_INDEX", "9");
  std::vector<ProgressEvent> events;
  ProgressReporter reporter([&](const ProgressEvent& e) { events.push_back(e); });
  EXPECT_FALSE(measure_gpu_compute(reporter, small_gpu_config()).has_value());
  // Without a device each task finishes with the reason and has no starting line, unlike the
  // failed FP32 run above.
  EXPECT_EQ(event_lines(events), (std::vector<std::string>{
                                     "  GPU FP32 - no Vulkan device\n",
                                     "  GPU FP16 - no Vulkan device\n",
                                     "  GPU matrix multiply - no Vulkan device\n",
                                     "  GPU memory copy - no Vulkan device\n",
                                 }));
  // The LLM inputs also fail softly: empty lists, no memory size, and one reason covering the
  // missing prefill shapes.
  const LlmInputs in = measure_llm_inputs(small_gpu_config());
  EXPECT_TRUE(in.decode_points.empty());
  EXPECT_TRUE(in.prefill_shapes.empty());
  EXPECT_EQ(in.vram_gb, 0u);
  EXPECT_EQ(in.prefill_reason, "no Vulkan compute device was available");
}

}  // namespace
}  // namespace hv
