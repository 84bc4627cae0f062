// The standard run's sizes, counts and durations, and the work each GPU rate
// counts per dispatch, written out as the published figures state them: a
// results server recomputes the rates from these, and users compare them.

#include <gtest/gtest.h>

#include "bench/gpu/compute_kernels.h"
#include "bench/gpu/llm_inputs.h"
#include "suite/suite_config.h"

namespace hv {
namespace {

// A default-constructed configuration is the standard run, so changing a default fails here.
// Doubles are compared exactly, which works because each side is the same literal.
TEST(StandardConfig, SizesCountsAndDurations) {
  const SuiteConfig c;
  EXPECT_EQ(c.root, "/");

  EXPECT_EQ(c.cpu.target_seconds, 1.7);
  EXPECT_EQ(c.cpu.timed_runs, 3);
  EXPECT_EQ(c.cpu_sustained.window_seconds, 5.0);
  EXPECT_EQ(c.cpu_sustained.windows, 13);
  EXPECT_EQ(c.cpu_pack.window_seconds, 1.7);
  EXPECT_EQ(c.cpu_pack.windows, 3);
  EXPECT_EQ(c.inference.window_seconds, 1.7);
  EXPECT_EQ(c.inference.windows, 3);

  EXPECT_EQ(c.ram.bytes, 268'435'456u);
  EXPECT_EQ(c.ram.passes, 7);

  // Each step is four times the one before: 16 KiB x 4^7 = 256 MiB, eight sizes in all.
  EXPECT_EQ(c.latency.ladder_bytes, (std::vector<uint64_t>{16'384, 65'536, 262'144, 1'048'576, 4'194'304,
                                                            16'777'216, 67'108'864, 268'435'456}));
  // Stops the test on a wrong size, since the loop below indexes four tiers.
  ASSERT_EQ(c.latency.tiers.size(), 4u);
  const std::pair<const char*, uint64_t> tiers[] = {
      {"l1", 32'768}, {"l2", 262'144}, {"l3", 8'388'608}, {"dram", 268'435'456}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(c.latency.tiers[i].tier, tiers[i].first);
    EXPECT_EQ(c.latency.tiers[i].bytes, tiers[i].second);
  }
  EXPECT_EQ(c.latency.tier_run_seconds, 0.8);
  EXPECT_EQ(c.latency.tier_runs, 3);
  // Sixteen sizes make fifteen doublings: 8 KiB x 2^15 = 256 MiB, which ties the first and last
  // values to the loop below.
  ASSERT_EQ(c.latency.sweep_bytes.size(), 16u);
  EXPECT_EQ(c.latency.sweep_bytes.front(), 8'192u);
  EXPECT_EQ(c.latency.sweep_bytes.back(), 268'435'456u);
  for (size_t i = 1; i < 16; ++i) EXPECT_EQ(c.latency.sweep_bytes[i], 2 * c.latency.sweep_bytes[i - 1]);
  EXPECT_EQ(c.latency.sweep_passes, 5);

  // 9 GiB, more than the burst file (256 MiB), the random file (64 MiB) and the sustained total (8
  // GiB) together, which come to 8.3125 GiB.
  EXPECT_EQ(c.disk.min_free_bytes, 9'663'676'416u);
  EXPECT_EQ(c.disk.burst_transfer_bytes, 0x800000u);
  EXPECT_EQ(c.disk.burst_file_bytes, 0x10000000u);
  EXPECT_EQ(c.disk.burst_passes, 4);
  EXPECT_EQ(c.disk.random_file_bytes, 0x4000000u);
  EXPECT_EQ(c.disk.random_window.count(), 1.7);
  EXPECT_EQ(c.disk.random_windows, 3);
  EXPECT_EQ(c.disk.queue_depth, 32u);
  EXPECT_EQ(c.disk.sustained_transfer_bytes, 0x800000u);
  // 8 GiB in transfers of 8 MiB, which makes 1024 transfers.
  EXPECT_EQ(c.disk.sustained_total_bytes, 0x200000000u);
  EXPECT_EQ(c.disk.curve_interval.count(), 1.0);

  EXPECT_EQ(c.gpu.flops_groups, 4096u);
  EXPECT_EQ(c.gpu.flops_iterations, 2048u);
  EXPECT_EQ(c.gpu.matmul_n, 1024u);
  EXPECT_EQ(c.gpu.copy_bytes, 0x10000000u);
  EXPECT_EQ(c.gpu.host_transfer_bytes, 0x10000000u);
  EXPECT_EQ(c.gpu.texture_fill_bytes, 0x10000000u);
  EXPECT_EQ(c.gpu.max_binding_bytes, 0u);  // the device's own limit
  // Decimal sizes, unlike the powers of two around them; 4,000,000,000 is still below 2^32 =
  // 4,294,967,296.
  EXPECT_EQ(c.gpu.read_buffer_bytes, (std::vector<uint64_t>{1'000'000'000, 4'000'000'000}));
  EXPECT_EQ(c.gpu.prompt_lengths, (std::vector<uint32_t>{4096, 512}));
  EXPECT_EQ(c.gpu.gemm_n, 4096u);
  EXPECT_EQ(c.gpu.gemm_k, 4096u);
  EXPECT_EQ(c.gpu.headline_prompt_tokens, 4096u);
}

TEST(StandardConfig, WorkPerDispatch) {
  const GpuConfig c;
  // 4096 groups make 2^20 invocations at 256 to a group.
  EXPECT_DOUBLE_EQ(flops_work_gflop(c), 68.719476736);  // 2^20 invocations x 2048 x 16 x 2
  EXPECT_DOUBLE_EQ(matmul_work_gflop(c), 2.147483648);  // 2 x 1024^3
  EXPECT_DOUBLE_EQ(copy_work_gb(c), 0.536870912);       // 256 MiB read and 256 MiB written
  // A texel of four 32-bit floats takes 16 bytes, and 268,435,456 / 16 = 16,777,216.
  EXPECT_EQ(texture_fill_texels(c), 16'777'216u);       // 256 MiB of RGBA32F
  // Two operations per multiply-add: 2 x 4096 x 4096 x 4096 = 2^37. With 512 rows it is an eighth
  // of that, 2^34.
  EXPECT_DOUBLE_EQ(gemm_work_gflop(4096, c.gemm_n, c.gemm_k), 137.438953472);
  EXPECT_DOUBLE_EQ(gemm_work_gflop(512, c.gemm_n, c.gemm_k), 17.179869184);
}

}  // namespace
}  // namespace hv
