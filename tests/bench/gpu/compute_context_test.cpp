#include "bench/gpu/compute_context.h"

#include <gtest/gtest.h>

#include <array>

#include "bench/gpu/dispatch.h"
#include "bench/gpu/vk_builders.h"
#include "shaders/fp32_fma.h"
#include "support/scoped_env.h"
#include "support/vulkan_validation.h"

#ifdef HV_SANITIZE
#include <sanitizer/lsan_interface.h>
#endif

namespace hv {
namespace {

using hv::testing::ScopedEnv;
using GpuContext = hv::testing::ValidatedGpuTest;

constexpr std::array<VkDescriptorType, 2> kStorageAndUniform = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                                                VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER};

TEST_F(GpuContext, DescribesTheDevice) {
  ScopedEnv index("HV_GPU_INDEX", std::nullopt);
  std::optional<ComputeContext> ctx = open_compute_context();
  ASSERT_TRUE(ctx.has_value());
  EXPECT_FALSE(ctx->device_name.empty());
  EXPECT_EQ(ctx->device_name, gpu_display_name());
  // Mesa's software renderer is the one CPU-type device these tests meet.
  EXPECT_EQ(probe_compute_device().cpu_type, ctx->device_name.starts_with("llvmpipe"));
  EXPECT_GT(ctx->vram_bytes, 0u);
  EXPECT_GT(ctx->max_storage_buffer_range, 0u);
  EXPECT_GT(ctx->max_workgroup_count[0], 0u);
  EXPECT_EQ(ctx->f16_unavailable_reason.has_value(), !ctx->has_f16);
  EXPECT_NE(ctx->commands.command_buffer, VK_NULL_HANDLE);
  // What selection and the buffer checks read through the chained property
  // structures: a driver of today reports every one of them.
  const vk::PhysicalDeviceInfo& info = ctx->device_info;
  EXPECT_GE(info.api_version, VK_API_VERSION_1_2);
  EXPECT_NE(info.driver_id, VkDriverId(0));
  EXPECT_TRUE(info.uuid.has_value());
  EXPECT_FALSE(info.layered);
  const vk::MemoryLimits limits = current_memory_limits(*ctx);
  EXPECT_EQ(limits.max_storage_buffer_range, ctx->max_storage_buffer_range);
  ASSERT_TRUE(limits.max_memory_allocation_size.has_value());
  EXPECT_GE(*limits.max_memory_allocation_size, 1ull << 30);  // at least 1 GiB on any conforming device
  EXPECT_GT(limits.heap_available[0], 0u);
}

TEST_F(GpuContext, HonoursTheDeviceIndex) {
  {
    ScopedEnv index("HV_GPU_INDEX", "+0");
    EXPECT_TRUE(open_compute_context().has_value());
    EXPECT_NE(gpu_display_name(), "Unknown GPU");
  }
  ScopedEnv index("HV_GPU_INDEX", "9");
  EXPECT_FALSE(open_compute_context().has_value());
  EXPECT_EQ(gpu_display_name(), "Unknown GPU");
  // A driver answered: the missing device is not blamed on it.
  EXPECT_EQ(probe_compute_device().no_driver_detail, "");
  // The whole value counts, however long: leading zeros still name device 9.
  ScopedEnv padded("HV_GPU_INDEX", std::string(70, '0') + "9");
  EXPECT_FALSE(open_compute_context().has_value());
  EXPECT_FALSE(probe_compute_device().cpu_type);
}

TEST(NoVulkanDriver, NoContextAndAnUnknownName) {
  ScopedEnv icd("VK_ICD_FILENAMES", "/nonexistent/icd.json");
  ScopedEnv drivers("VK_DRIVER_FILES", "/nonexistent/icd.json");
  EXPECT_FALSE(open_compute_context().has_value());
  EXPECT_EQ(gpu_display_name(), "Unknown GPU");
  EXPECT_FALSE(probe_compute_device().cpu_type);
  EXPECT_EQ(probe_compute_device().no_driver_detail, "the Vulkan loader found no driver to create an instance with");
}

// The FP32 kernel over one workgroup of one iteration, bound and ready to
// dispatch; members in creation order.
struct TinyFp32 {
  vk::ComputeKernel kernel;
  vk::Buffer out;
  vk::Buffer params;
};

std::optional<TinyFp32> tiny_fp32(const ComputeContext& ctx) {
  auto kernel = vk::build_compute_kernel(ctx.device, shaders::fp32_fma(), kStorageAndUniform);
  auto out = vk::create_device_buffer(ctx.device, 256 * 4, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
  auto params = vk::create_uniform_buffer(ctx.device, {1, 0, 0, 0});
  if (!kernel || !out || !params) return std::nullopt;
  const vk::BufferBinding bindings[] = {
      {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, out->get(), 0, out->size},
      {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, params->get(), 0, 16},
  };
  vk::write_buffer_descriptors(ctx.device, kernel->sets[0], bindings);
  return TinyFp32{std::move(*kernel), std::move(*out), std::move(*params)};
}

TEST_F(GpuContext, RefusesGroupCountsBeforeRecording) {
  std::optional<ComputeContext> ctx = open_compute_context();
  ASSERT_TRUE(ctx.has_value());
  std::optional<TinyFp32> tiny = tiny_fp32(*ctx);
  ASSERT_TRUE(tiny);
  const vk::ComputeKernel* kernel = &tiny->kernel;
  VkPipeline p = kernel->pipeline.get();
  VkPipelineLayout l = kernel->pipeline_layout.get();
  VkDescriptorSet s = kernel->sets[0];
  // Recording any of these would be invalid usage, which the layer reports.
  EXPECT_FALSE(timed_dispatch(*ctx, p, l, s, {0, 1, 1}));
  EXPECT_FALSE(timed_dispatch(*ctx, p, l, s, {1, 1, 0}));
  EXPECT_FALSE(timed_dispatch(*ctx, p, l, s, {ctx->max_workgroup_count[0] + 1, 1, 1}));
  EXPECT_FALSE(run_dispatch_series(*ctx, p, l, s, {0, 1, 1}, SeriesOptions{.warmups = 1, .timed = 5}));
  EXPECT_TRUE(timed_dispatch(*ctx, p, l, s, {1, 1, 1}));
}

// The seam's lost device at the second submission: that one and every later
// recording or submission fail with it, and none of them reaches the device
// (the count stops, and the layer sees no command buffer reused while pending).
TEST_F(GpuContext, LostDeviceRefusesAllLaterWork) {
  std::optional<ComputeContext> ctx = open_compute_context();
  ASSERT_TRUE(ctx.has_value());
  std::optional<TinyFp32> tiny = tiny_fp32(*ctx);
  ASSERT_TRUE(tiny);
  const vk::ComputeKernel* kernel = &tiny->kernel;
  ctx->commands.lose_device_at = 2;
  auto dispatch = [&] {
    return timed_dispatch(*ctx, kernel->pipeline.get(), kernel->pipeline_layout.get(), kernel->sets[0], {1, 1, 1});
  };
  EXPECT_TRUE(dispatch());
  EXPECT_FALSE(ctx->commands.device_failure());
  EXPECT_FALSE(dispatch());
  ASSERT_TRUE(ctx->commands.device_failure());
  EXPECT_EQ(ctx->commands.device_failure()->result, VK_ERROR_DEVICE_LOST);
  EXPECT_FALSE(dispatch());
  EXPECT_FALSE(fill_buffer(*ctx, tiny->out.get(), 0));
  const vk::SubmitResult begun = vk::begin_one_time(ctx->device, ctx->commands);
  ASSERT_FALSE(begun);
  EXPECT_EQ(begun.error().result, VK_ERROR_DEVICE_LOST);
  EXPECT_EQ(ctx->commands.submissions(), 2u);
}

TEST_F(GpuContext, PipelineNeedsSpirv) {
  std::optional<ComputeContext> ctx = open_compute_context();
  ASSERT_TRUE(ctx.has_value());
  auto layout = vk::create_set_layout(ctx->device, kStorageAndUniform);
  ASSERT_TRUE(layout);
  auto pipeline_layout = vk::create_pipeline_layout(ctx->device, layout->get());
  ASSERT_TRUE(pipeline_layout);
  std::vector<uint32_t> words(shaders::fp32_fma().begin(), shaders::fp32_fma().end());
  // Trailing bytes that do not make a word are ignored.
  std::vector<std::byte> bytes(std::as_bytes(std::span(words)).begin(), std::as_bytes(std::span(words)).end());
  // The size is now 4n + 1 bytes, while Vulkan takes shader code in whole 4-byte words, so the
  // helper has to round down.
  bytes.push_back(std::byte{0x7F});
  EXPECT_TRUE(vk::create_compute_pipeline(ctx->device, bytes, pipeline_layout->get()));
  words[0] = 0x03022307;  // the magic number byte-swapped
  EXPECT_FALSE(vk::create_compute_pipeline(ctx->device, words, pipeline_layout->get()));
  EXPECT_FALSE(vk::create_compute_pipeline(ctx->device, std::span<const std::byte>(), pipeline_layout->get()));
}

// The layer and the messenger really see faults, so a clean run means something.
TEST(ValidationSwitch, ReportsLeaksAndOverRangeBindings) {
  // Clears the log on both ends: old messages cannot satisfy the checks, and the faults provoked
  // here do not reach later tests. The destructor also runs when an ASSERT returns early.
  struct Guard {
    Guard() {
      vk::set_validation(true);
      vk::clear_validation_errors();
    }
    ~Guard() {
      vk::clear_validation_errors();
      vk::set_validation(false);
    }
  } guard;
  // Substring search over the messages collected so far, since their full wording belongs to the
  // validation layer.
  auto contains = [](std::string_view text) {
    for (const auto& e : vk::validation_errors()) {
      if (e.find(text) != std::string::npos) return true;
    }
    return false;
  };
  {
    // The context lives in this inner block so that its device is destroyed at the closing brace,
    // before the leak check that follows.
    std::optional<ComputeContext> ctx = open_compute_context();
    ASSERT_TRUE(ctx.has_value());
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = 256;
    info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    VkBuffer leaked = VK_NULL_HANDLE;
    {
#ifdef HV_SANITIZE
      // The buffer is left undestroyed on purpose: what the driver allocates
      // for it is this test's leak, which the leak checker need not report.
      __lsan::ScopedDisabler deliberate_leak;
#endif
      ASSERT_EQ(ctx->device.fns.vkCreateBuffer(ctx->device.get(), &info, nullptr, &leaked), VK_SUCCESS);
    }

    constexpr std::array<VkDescriptorType, 1> kOne = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};
    auto layout = vk::create_set_layout(ctx->device, kOne);
    auto pool = vk::create_descriptor_pool(ctx->device, kOne, 1);
    ASSERT_TRUE(layout && pool);
    auto set = vk::allocate_descriptor_set(ctx->device, pool->get(), layout->get());
    // A buffer larger than the limit may exist; the limit applies to the range a descriptor
    // covers. Binding all of it, 16 bytes too many, is the fault.
    auto big = vk::create_device_buffer(ctx->device, ctx->max_storage_buffer_range + 16,
                                        VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    ASSERT_TRUE(set && big);
    const vk::BufferBinding over[] = {{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, big->get(), 0, big->size}};
    vk::write_buffer_descriptors(ctx->device, *set, over);
    EXPECT_TRUE(contains("maxStorageBufferRange"));
  }
  EXPECT_TRUE(contains("VkBuffer"));  // reported as leaked when the device is destroyed
}

// The setting CTest gives the GPU tests makes the layer compare each
// submission with the ones before it on the queue, so a hazard between two
// submissions fails a test like one inside a command buffer.
TEST(ValidationSwitch, SeesAHazardBetweenTwoSubmissions) {
  ScopedEnv enables("VK_LAYER_ENABLES", HV_VK_LAYER_ENABLES);
  vk::set_validation(true);
  vk::clear_validation_errors();
  {
    std::optional<ComputeContext> ctx = open_compute_context();
    ASSERT_TRUE(ctx.has_value());
    const vk::Device& device = ctx->device;
    auto buffer = vk::create_device_buffer(device, 4096, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    ASSERT_TRUE(buffer);
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.commandPool = ctx->commands.pool.get();
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBuffer second = VK_NULL_HANDLE;  // freed with the pool
    ASSERT_EQ(device.fns.vkAllocateCommandBuffers(device.get(), &alloc, &second), VK_SUCCESS);
    // Two fills of one buffer, each in its own submission, with nothing between them.
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    for (VkCommandBuffer cmd : {ctx->commands.command_buffer, second}) {
      ASSERT_EQ(device.fns.vkBeginCommandBuffer(cmd, &begin), VK_SUCCESS);
      device.fns.vkCmdFillBuffer(cmd, buffer->get(), 0, VK_WHOLE_SIZE, 1);
      ASSERT_EQ(device.fns.vkEndCommandBuffer(cmd), VK_SUCCESS);
    }
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &ctx->commands.command_buffer;
    ASSERT_EQ(device.fns.vkQueueSubmit(ctx->commands.queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
    submit.pCommandBuffers = &second;
    ASSERT_EQ(device.fns.vkQueueSubmit(ctx->commands.queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
    ASSERT_EQ(device.fns.vkQueueWaitIdle(ctx->commands.queue), VK_SUCCESS);
  }
  bool seen = false;
  for (const std::string& e : vk::validation_errors()) seen = seen || e.find("SYNC-HAZARD-WRITE-AFTER-WRITE") != e.npos;
  EXPECT_TRUE(seen) << "no write-after-write hazard among " << vk::validation_errors().size() << " errors";
  vk::clear_validation_errors();
  vk::set_validation(false);
}

TEST_F(GpuContext, ImagesWithViews) {
  std::optional<ComputeContext> ctx = open_compute_context();
  ASSERT_TRUE(ctx.has_value());
  auto color = vk::create_image_2d(ctx->device, 16, 8, VK_FORMAT_B8G8R8A8_UNORM,
                                   VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                   VK_IMAGE_ASPECT_COLOR_BIT);
  auto depth = vk::create_image_2d(ctx->device, 16, 8, VK_FORMAT_D32_SFLOAT,
                                   VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_ASPECT_DEPTH_BIT);
  EXPECT_TRUE(color && color->view);
  EXPECT_TRUE(depth && depth->view);
  // Vulkan forbids a zero extent, so the helper must return empty without passing the request on
  // to the layer.
  EXPECT_FALSE(vk::create_image_2d(ctx->device, 0, 8, VK_FORMAT_B8G8R8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT,
                                   VK_IMAGE_ASPECT_COLOR_BIT));
}

}  // namespace
}  // namespace hv
