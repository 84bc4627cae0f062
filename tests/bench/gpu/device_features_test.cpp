#include "bench/gpu/device_features.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace hv::vk {
namespace {

TEST(Fp16Route, ByVersionThenByExtension) {
  struct Case {
    uint32_t api_version;
    bool lists_extension;
    Fp16Route route;
  };
  const Case cases[] = {
      {VK_API_VERSION_1_3, true, Fp16Route::Vulkan12},  // the 1.2 structure, never both
      {VK_API_VERSION_1_3, false, Fp16Route::Vulkan12},
      {VK_MAKE_API_VERSION(0, 1, 2, 0), false, Fp16Route::Vulkan12},
      {VK_MAKE_API_VERSION(0, 1, 1, 182), true, Fp16Route::Extension},
      {VK_MAKE_API_VERSION(0, 1, 1, 182), false, Fp16Route::None},
      {VK_API_VERSION_1_0, false, Fp16Route::None},
      {VK_MAKE_API_VERSION(0, 2, 0, 0), false, Fp16Route::Vulkan12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fp16_route(c.api_version, c.lists_extension), c.route)
        << VK_API_VERSION_MAJOR(c.api_version) << "." << VK_API_VERSION_MINOR(c.api_version) << " "
        << c.lists_extension;
  }
}

TEST(Fp16Texts, TheV3dvWordingOnlyOnV3dv) {
  EXPECT_EQ(f16_unavailable_text("V3D 4.2", VK_DRIVER_ID_MESA_V3DV),
            "Vulkan device V3D 4.2 does not expose shaderFloat16; the V3DV driver cannot run the FP16 kernel");
  const std::string neutral = "Vulkan device Old GPU does not expose shaderFloat16, so the FP16 kernel cannot run";
  EXPECT_EQ(f16_unavailable_text("Old GPU", VK_DRIVER_ID_NVIDIA_PROPRIETARY), neutral);
  EXPECT_EQ(f16_unavailable_text("Old GPU", VkDriverId(0)), neutral);
  EXPECT_EQ(f16_refused_text("Old GPU"),
            "Vulkan device Old GPU refused to enable shaderFloat16, so the FP16 kernel cannot run");
}

// What one vkCreateDevice was asked for.
struct Attempt {
  std::vector<std::string> extensions;
  std::vector<VkStructureType> chain;
  bool shader_float16 = false;
};

Attempt describe(const DeviceOptions& options) {
  Attempt a;
  for (const char* e : options.extensions) a.extensions.emplace_back(e);
  for (auto* s = static_cast<const VkBaseInStructure*>(options.next); s; s = s->pNext) {
    a.chain.push_back(s->sType);
    if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES) {
      a.shader_float16 = reinterpret_cast<const VkPhysicalDeviceVulkan12Features*>(s)->shaderFloat16;
    } else if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_FLOAT16_INT8_FEATURES) {
      a.shader_float16 = reinterpret_cast<const VkPhysicalDeviceShaderFloat16Int8Features*>(s)->shaderFloat16;
    }
  }
  return a;
}

TEST(CreateComputeDevice, ChainsOnlyWhatTheRouteDefinesAndFallsBackWithoutFp16) {
  constexpr const char* kBudget = "VK_EXT_memory_budget";
  constexpr auto kCore = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
  constexpr auto kExt = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_FLOAT16_INT8_FEATURES;
  const std::string kExtName = VK_KHR_SHADER_FLOAT16_INT8_EXTENSION_NAME;
  struct Case {
    const char* what;
    Fp16Route route;
    int refusals;  // how many creations the driver refuses before one succeeds
    bool created;
    bool f16;
    std::vector<Attempt> attempts;
  };
  const Attempt plain{{kBudget}, {}, false};
  const Case cases[] = {
      {"1.2 device", Fp16Route::Vulkan12, 0, true, true, {{{kBudget}, {kCore}, true}}},
      {"1.1 device with the extension", Fp16Route::Extension, 0, true, true, {{{kBudget, kExtName}, {kExt}, true}}},
      {"no FP16 asked for", Fp16Route::None, 0, true, false, {plain}},
      {"FP16 refused: the device without it", Fp16Route::Vulkan12, 1, true, false,
       {{{kBudget}, {kCore}, true}, plain}},
      {"extension refused: the device without it", Fp16Route::Extension, 1, true, false,
       {{{kBudget, kExtName}, {kExt}, true}, plain}},
      {"no device at all", Fp16Route::Vulkan12, 2, false, false, {{{kBudget}, {kCore}, true}, plain}},
  };
  for (const Case& c : cases) {
    std::vector<Attempt> attempts;
    int refusals = c.refusals;
    auto created = create_compute_device(
        {.queue_family = 2, .route = c.route, .extensions = {kBudget}},
        [&](const DeviceOptions& options) -> std::expected<Device, VkResult> {
          EXPECT_EQ(options.queue_family, 2u) << c.what;
          attempts.push_back(describe(options));
          if (refusals-- > 0) return std::unexpected(VK_ERROR_FEATURE_NOT_PRESENT);
          return Device{};
        });
    ASSERT_EQ(created.has_value(), c.created) << c.what;
    if (created) {
      EXPECT_EQ(created->f16, c.f16) << c.what;
    } else {
      EXPECT_EQ(created.error(), VK_ERROR_FEATURE_NOT_PRESENT) << c.what;
    }
    ASSERT_EQ(attempts.size(), c.attempts.size()) << c.what;
    for (size_t i = 0; i < attempts.size(); ++i) {
      EXPECT_EQ(attempts[i].extensions, c.attempts[i].extensions) << c.what << ", attempt " << i;
      EXPECT_EQ(attempts[i].chain, c.attempts[i].chain) << c.what << ", attempt " << i;
      EXPECT_EQ(attempts[i].shader_float16, c.attempts[i].shader_float16) << c.what << ", attempt " << i;
    }
  }
}

}  // namespace
}  // namespace hv::vk
