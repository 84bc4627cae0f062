#include "bench/fps/scene_context.h"

#include <gtest/gtest.h>

#include <map>

namespace hv {
namespace {

TEST(ChooseDepthFormat, FallsBackWhenD32IsNoDepthAttachment) {
  constexpr VkFormatFeatureFlags kDepth = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
  constexpr VkFormatFeatureFlags kSampled = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
  using Features = std::map<VkFormat, VkFormatFeatureFlags>;
  struct Case {
    const char* what;
    Features features;  // formats not listed have no optimal-tiling features
    std::optional<VkFormat> chosen;
  };
  const Case cases[] = {
      {"all three", {{VK_FORMAT_D32_SFLOAT, kDepth}, {VK_FORMAT_X8_D24_UNORM_PACK32, kDepth},
                     {VK_FORMAT_D16_UNORM, kDepth}}, VK_FORMAT_D32_SFLOAT},
      {"D32 only sampled", {{VK_FORMAT_D32_SFLOAT, kSampled}, {VK_FORMAT_X8_D24_UNORM_PACK32, kDepth | kSampled},
                            {VK_FORMAT_D16_UNORM, kDepth}}, VK_FORMAT_X8_D24_UNORM_PACK32},
      {"D16 alone", {{VK_FORMAT_D16_UNORM, kDepth}}, VK_FORMAT_D16_UNORM},
      {"a depth-stencil format is not among them", {{VK_FORMAT_D24_UNORM_S8_UINT, kDepth}}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto features = [&](VkFormat f) {
      auto it = c.features.find(f);
      return it == c.features.end() ? VkFormatFeatureFlags(0) : it->second;
    };
    EXPECT_EQ(choose_depth_format(features), c.chosen) << c.what;
  }
}

}  // namespace
}  // namespace hv
