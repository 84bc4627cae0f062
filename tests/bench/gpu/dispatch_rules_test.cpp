// The device-free rules of the compute utilities: group limits, grids,
// split bindings, series validity, rates, heaps and memory types.
#include <gtest/gtest.h>

#include <cmath>

#include "bench/gpu/compute_context.h"
#include "bench/gpu/dispatch.h"
#include "bench/gpu/vk_builders.h"

namespace hv {
namespace {

// 65535 is the smallest per-axis group count limit that Vulkan lets a device report.
constexpr std::array<uint32_t, 3> kLimits65535 = {65535, 65535, 65535};

TEST(GroupLimits, RefusesZeroAndAboveTheLimit) {
  // The limit itself is allowed. The failing cases change one axis at a time, so that a check
  // missing on that axis shows.
  EXPECT_TRUE(groups_within_limits({65535, 65535, 65535}, kLimits65535));
  EXPECT_TRUE(groups_within_limits({1, 1, 1}, kLimits65535));
  EXPECT_FALSE(groups_within_limits({0, 1, 1}, kLimits65535));
  EXPECT_FALSE(groups_within_limits({1, 0, 1}, kLimits65535));
  EXPECT_FALSE(groups_within_limits({1, 1, 0}, kLimits65535));
  EXPECT_FALSE(groups_within_limits({65536, 1, 1}, kLimits65535));
  EXPECT_FALSE(groups_within_limits({1, 1, 65536}, kLimits65535));
}

TEST(Grid2d, Table) {
  struct Case {
    uint64_t groups;
    std::array<uint32_t, 3> limits;
    std::optional<std::array<uint32_t, 2>> xy;
  };
  // The grid is as wide as the x limit allows and then gets enough rows: 244141 groups at 65535
  // per row need 3.7 rows, hence 4. A grid may hold more groups than asked for. If the rows exceed
  // the y limit, as 64 do against 63, there is no grid.
  const Case cases[] = {
      {65536, kLimits65535, {{65535, 2}}},          // the last 65534 x 256 invocations find no element
      {65536, {2147483647, 65535, 65535}, {{65536, 1}}},
      {244141, kLimits65535, {{65535, 4}}},         // a 1,000,000,000-byte read
      {1, kLimits65535, {{1, 1}}},
      {65536, {0, 65535, 65535}, std::nullopt},     // x limit 0
      {65536, {1024, 63, 1}, std::nullopt},         // needs 64 rows
      {65536, {1024, 64, 1}, {{1024, 64}}},
      {0, kLimits65535, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<GroupCounts> g = grid_2d(c.groups, c.limits);
    // Fatal, because the block below reads c.xy whenever a grid came back.
    ASSERT_EQ(g.has_value(), c.xy.has_value()) << c.groups;
    if (g) {
      EXPECT_EQ(g->x, (*c.xy)[0]) << c.groups;
      EXPECT_EQ(g->y, (*c.xy)[1]) << c.groups;
      EXPECT_EQ(g->z, 1u);
    }
  }
}

TEST(BindingRanges, SplitsOnlyWhatDoesNotFit) {
  constexpr uint64_t MiB = 1 << 20;
  // The arguments are total bytes, the largest binding, the offset alignment and the bytes one
  // workgroup covers.
  auto ranges = binding_ranges(256 * MiB, 128 * MiB, 16, 4096);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].offset, 0u);
  EXPECT_EQ(ranges[1].offset, 128 * MiB);
  EXPECT_EQ(ranges[1].bytes, 128 * MiB);

  ranges = binding_ranges(256 * MiB, 2048 * MiB, 256, 4096);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0].bytes, 256 * MiB);

  // A limit that is no multiple of the workgroup size: ranges stop at the
  // last whole workgroup below it, the last range is shorter.
  ranges = binding_ranges(72 << 10, (16 << 10) + 100, 16, 4096);
  // 16484 bytes round down to 16384, four workgroups of 4096, so 72 KiB becomes four full ranges
  // and 8 KiB left over.
  ASSERT_EQ(ranges.size(), 5u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(ranges[i].bytes, 16u << 10);
  EXPECT_EQ(ranges[4].offset, 64u << 10);
  EXPECT_EQ(ranges[4].bytes, 8u << 10);

  // The offsets also honour an alignment that does not divide the workgroup size.
  ranges = binding_ranges(100000, 30000, 48, 4096);
  ASSERT_EQ(ranges.size(), 5u);  // 24576-byte ranges: the first multiple of both under the limit
  for (const BindingRange& r : ranges) EXPECT_EQ(r.offset % 48, 0u);
  // 48 and 4096 first meet at 12288, and twice that fits under 30000. Four ranges of 24576 cover
  // 98304 bytes, which leaves 1696 for the last; only its length may break the step.
  EXPECT_EQ(ranges[4].bytes, 100000u - 4 * 24576);

  // Empty means no valid split: either there is nothing to cover, or the limit is below one whole
  // workgroup.
  EXPECT_TRUE(binding_ranges(0, 128 * MiB, 16, 4096).empty());
  EXPECT_TRUE(binding_ranges(256 * MiB, 4095, 16, 4096).empty());
}

std::optional<DispatchSeries> series(std::initializer_list<std::optional<double>> times) {
  std::vector<std::optional<double>> v(times);
  return series_from_times(v);
}

TEST(DispatchSeries, NeedsThreeSuccesses) {
  // Empty entries are failed dispatches. They are dropped without shifting the order of the rest,
  // and two successes are too few for a series.
  EXPECT_FALSE(series({0.5, std::nullopt, 0.25, std::nullopt}).has_value());
  std::optional<DispatchSeries> s = series({0.5, std::nullopt, 0.25, 1.0, std::nullopt});
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->count, 3u);
  // The times are binary fractions, so their sum is exact and can be compared without a tolerance.
  EXPECT_EQ(s->sum, 1.75);
  EXPECT_EQ(s->min, 0.25);
  EXPECT_EQ(s->max, 1.0);
  EXPECT_EQ(s->times, (std::vector<double>{0.5, 0.25, 1.0}));
  EXPECT_FALSE(series({}).has_value());
}

TEST(DispatchSeries, RateTriple) {
  // Work 2 per dispatch, times 0.5, 0.25 and 1.0: sustained 3 x 2 / 1.75,
  // peak 2 / 0.25 = 8, slowest 2 / 1.0 = 2.
  const DispatchSeries s{1.75, 0.25, 1.0, 3, {0.5, 0.25, 1.0}};
  const Bandwidth b = rate_from_series(s, 2.0);
  EXPECT_DOUBLE_EQ(b.sustained, 6.0 / 1.75);
  EXPECT_DOUBLE_EQ(b.peak, 8.0);
  // Spread is the gap between the peak and slowest rates divided by the sustained rate, here 6 /
  // 3.43 = 1.75.
  EXPECT_DOUBLE_EQ(b.spread, (8.0 - 2.0) / (6.0 / 1.75));

  // A zero minimum would divide by zero in the peak, so the whole triple becomes 0, including the
  // sustained rate that could still be computed. A zero sum is treated alike.
  const Bandwidth zero_min = rate_from_series({1.0, 0.0, 1.0, 3, {}}, 2.0);
  EXPECT_EQ(zero_min.sustained, 0.0);
  EXPECT_EQ(zero_min.peak, 0.0);
  EXPECT_EQ(zero_min.spread, 0.0);
  EXPECT_EQ(rate_from_series({0.0, 0.1, 0.1, 3, {}}, 2.0).sustained, 0.0);
}

// Fills Vulkan's fixed arrays in list order, so position in the list is the heap or type index.
// Unused entries stay zero, and each type refers to heap 0.
VkPhysicalDeviceMemoryProperties memory(std::initializer_list<std::pair<VkMemoryHeapFlags, uint64_t>> heaps,
                                        std::initializer_list<VkMemoryPropertyFlags> types = {}) {
  VkPhysicalDeviceMemoryProperties m{};
  for (const auto& [flags, size] : heaps) m.memoryHeaps[m.memoryHeapCount++] = {size, flags};
  for (VkMemoryPropertyFlags t : types) m.memoryTypes[m.memoryTypeCount++] = {t, 0};
  return m;
}

TEST(Vram, LargestDeviceLocalHeap) {
  constexpr auto kLocal = VK_MEMORY_HEAP_DEVICE_LOCAL_BIT;
  // The larger of the two local heaps is wanted, not their sum of 10 GiB, and neither order nor a
  // host heap may change that.
  EXPECT_EQ(vk::device_local_heap_bytes(memory({{0, 1 << 30}, {kLocal, 8ull << 30}, {kLocal, 2ull << 30}})),
            8ull << 30);
  EXPECT_EQ(vk::device_local_heap_bytes(memory({{kLocal, 0}})), 0u);
  EXPECT_EQ(vk::device_local_heap_bytes(memory({{0, 16ull << 30}})), 0u);
  EXPECT_EQ(vk::device_local_heap_bytes(memory({})), 0u);
  VkPhysicalDeviceMemoryProperties bogus = memory({{kLocal, 4ull << 30}});
  bogus.memoryHeapCount = 1000;  // never read past the 16 heaps
  EXPECT_EQ(vk::device_local_heap_bytes(bogus), 4ull << 30);
}

TEST(Vram, WholeGibRounding) {
  EXPECT_EQ(vram_gb_from_bytes(8'589'934'592), 8u);
  // One byte short of 12 GiB still rounds up to 12, while one byte short of half a GiB rounds down
  // to 0. UINT64_MAX bytes would be 2^34 GiB, so the result stops at the 32-bit maximum.
  EXPECT_EQ(vram_gb_from_bytes(12'884'901'887), 12u);
  EXPECT_EQ(vram_gb_from_bytes(3ull << 29), 2u);  // 1.5 GiB: halves away from zero
  EXPECT_EQ(vram_gb_from_bytes((1ull << 29) - 1), 0u);
  EXPECT_EQ(vram_gb_from_bytes(0), 0u);
  EXPECT_EQ(vram_gb_from_bytes(UINT64_MAX), 4294967295u);
}

TEST(FindMemoryType, LowestAllowedTypeWithAllFlags) {
  constexpr VkMemoryPropertyFlags kLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  constexpr VkMemoryPropertyFlags kHost = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  // Bit i of the mask admits type i. Mask 0b1101 excludes type 1, so the next local type, 2, is
  // found; 0b1011 excludes type 2, the one type with both properties, so nothing is.
  const VkPhysicalDeviceMemoryProperties m = memory({}, {kHost, kLocal, kLocal | kHost, kLocal});
  EXPECT_EQ(vk::find_memory_type(m, 0b1111, kLocal), 1u);
  EXPECT_EQ(vk::find_memory_type(m, 0b1101, kLocal), 2u);
  EXPECT_EQ(vk::find_memory_type(m, 0b1111, kLocal | kHost), 2u);
  EXPECT_EQ(vk::find_memory_type(m, 0b1011, kLocal | kHost), std::nullopt);
  EXPECT_EQ(vk::find_memory_type(m, 0b10000, 0), std::nullopt);  // bit past memoryTypeCount
  EXPECT_EQ(vk::find_memory_type(m, 0b1000, 0), 3u);
}

TEST(DeviceFailureText, NamesTheReason) {
  EXPECT_TRUE(vk::ends_device(VK_ERROR_DEVICE_LOST));
  EXPECT_TRUE(vk::ends_device(VK_TIMEOUT));
  EXPECT_FALSE(vk::ends_device(VK_ERROR_OUT_OF_DEVICE_MEMORY));
  EXPECT_EQ(vk::device_failure_text(VK_ERROR_DEVICE_LOST), "the GPU driver reset the device");
  EXPECT_EQ(vk::device_failure_text(VK_TIMEOUT), "the GPU did not finish its work within 120 s (VK_TIMEOUT)");
}

}  // namespace
}  // namespace hv
