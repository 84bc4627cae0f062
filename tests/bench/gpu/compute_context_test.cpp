#include "bench/gpu/compute_context.h"

#include <gtest/gtest.h>

#include <array>

#include "bench/gpu/dispatch.h"
#include "bench/gpu/vk_builders.h"
#include "shaders/fp32_fma.h"
#include "support/vulkan_validation.h"

namespace hv {
namespace {

using GpuContext = hv::testing::ValidatedGpuTest;

TEST_F(GpuContext, OpensTheDeviceAndRunsADispatch) {
  std::optional<ComputeContext> ctx = open_compute_context();
  ASSERT_TRUE(ctx.has_value());
  EXPECT_FALSE(ctx->device_name.empty());
  EXPECT_EQ(ctx->device_name, gpu_display_name());
  EXPECT_GT(ctx->max_storage_buffer_range, 0u);

  constexpr std::array<VkDescriptorType, 2> kBindings = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                                         VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER};
  auto kernel = vk::build_compute_kernel(ctx->device, shaders::fp32_fma(), kBindings);
  ASSERT_TRUE(kernel.has_value());
  auto out = vk::create_device_buffer(ctx->device, 4 * 256 * 4, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
  auto params = vk::create_uniform_buffer(ctx->device, {8, 0, 0, 0});
  ASSERT_TRUE(out && params);
  const vk::BufferBinding bindings[] = {
      {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, out->get(), 0, out->size},
      {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, params->get(), 0, 16},
  };
  vk::write_buffer_descriptors(ctx->device, kernel->sets[0], bindings);
  auto series = run_dispatch_series(*ctx, kernel->pipeline.get(), kernel->pipeline_layout.get(), kernel->sets[0],
                                    {4, 1, 1}, 1, 3);
  ASSERT_TRUE(series.has_value());
  EXPECT_EQ(series->count, 3u);
  EXPECT_GT(rate_from_series(*series, 1.0).sustained, 0.0);

  auto color = vk::create_image_2d(ctx->device, 16, 8, VK_FORMAT_B8G8R8A8_UNORM,
                                   VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                   VK_IMAGE_ASPECT_COLOR_BIT);
  auto depth = vk::create_image_2d(ctx->device, 16, 8, VK_FORMAT_D32_SFLOAT,
                                   VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_ASPECT_DEPTH_BIT);
  EXPECT_TRUE(color && color->view);
  EXPECT_TRUE(depth && depth->view);
}

}  // namespace
}  // namespace hv

namespace hv {
namespace {

bool any_error_contains(const std::vector<std::string>& errors, std::string_view text) {
  for (const auto& e : errors) {
    if (e.find(text) != std::string::npos) return true;
  }
  return false;
}

// The layer and the messenger really see faults, so a clean run means something.
TEST(ValidationSwitch, ReportsLeaksAndOverRangeBindings) {
  vk::set_validation(true);
  vk::clear_validation_errors();
  {
    std::optional<ComputeContext> ctx = open_compute_context();
    ASSERT_TRUE(ctx.has_value());
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = 256;
    info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    VkBuffer leaked = VK_NULL_HANDLE;
    ASSERT_EQ(ctx->device.fns.vkCreateBuffer(ctx->device.get(), &info, nullptr, &leaked), VK_SUCCESS);

    constexpr std::array<VkDescriptorType, 1> kOne = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};
    auto layout = vk::create_set_layout(ctx->device, kOne);
    auto pool = vk::create_descriptor_pool(ctx->device, kOne, 1);
    ASSERT_TRUE(layout && pool);
    auto set = vk::allocate_descriptor_set(ctx->device, pool->get(), layout->get());
    auto big = vk::create_device_buffer(ctx->device, ctx->max_storage_buffer_range + 16,
                                        VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    ASSERT_TRUE(set && big);
    const vk::BufferBinding over[] = {{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, big->get(), 0, big->size}};
    vk::write_buffer_descriptors(ctx->device, *set, over);
    EXPECT_TRUE(any_error_contains(vk::validation_errors(), "maxStorageBufferRange"));
  }
  EXPECT_TRUE(any_error_contains(vk::validation_errors(), "VkBuffer"));
  vk::clear_validation_errors();
  vk::set_validation(false);
}

}  // namespace
}  // namespace hv
