#include "bench/fps/present_rules.h"

#include <gtest/gtest.h>

#include <vector>

#include "bench/fps/presenter.h"
#include "bench/fps/rate_title.h"

namespace hv {
namespace {

// The preferred modes stand last in each list, so taking the first entry would fail: IMMEDIATE
// beats MAILBOX, which beats FIFO.
TEST(PresentRules, PresentModeOrder) {
  using M = std::vector<VkPresentModeKHR>;
  EXPECT_EQ(choose_present_mode(M{VK_PRESENT_MODE_FIFO_KHR}), VK_PRESENT_MODE_FIFO_KHR);
  EXPECT_EQ(choose_present_mode(M{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}), VK_PRESENT_MODE_MAILBOX_KHR);
  EXPECT_EQ(
      choose_present_mode(M{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR}),
      VK_PRESENT_MODE_IMMEDIATE_KHR);
  // An empty list still gives FIFO, the mode Vulkan requires wherever a surface can be presented
  // to.
  EXPECT_EQ(choose_present_mode(M{}), VK_PRESENT_MODE_FIFO_KHR);
  EXPECT_EQ(present_mode_name(VK_PRESENT_MODE_IMMEDIATE_KHR), "IMMEDIATE");
  EXPECT_EQ(present_mode_name(VK_PRESENT_MODE_MAILBOX_KHR), "MAILBOX");
  EXPECT_EQ(present_mode_name(VK_PRESENT_MODE_FIFO_KHR), "FIFO");
  EXPECT_EQ(present_mode_name(VK_PRESENT_MODE_FIFO_RELAXED_KHR), "unknown");
}

TEST(PresentRules, SurfaceFormatPreference) {
  using F = std::vector<VkSurfaceFormatKHR>;
  const VkSurfaceFormatKHR bgra_srgb_space{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  const VkSurfaceFormatKHR bgra_other{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT};
  const VkSurfaceFormatKHR rgba_srgb{VK_FORMAT_R8G8B8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  const VkSurfaceFormatKHR rgb565{VK_FORMAT_R5G6B5_UNORM_PACK16, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  auto chosen = [](const F& f) { return choose_surface_format(f); };
  // The wanted pair stands last, behind an entry with the same format but another colour space, so
  // both fields have to take part in the choice.
  EXPECT_EQ(chosen(F{rgba_srgb, bgra_other, bgra_srgb_space})->colorSpace, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR);
  EXPECT_EQ(chosen(F{rgba_srgb, bgra_other, bgra_srgb_space})->format, VK_FORMAT_B8G8R8A8_UNORM);
  // Format outranks colour space: the BGRA entry wins although only the RGBA one has the plain
  // sRGB space.
  EXPECT_EQ(chosen(F{rgba_srgb, bgra_other})->colorSpace, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT);
  EXPECT_EQ(chosen(F{rgb565, rgba_srgb})->format, VK_FORMAT_R8G8B8A8_SRGB);
  // With no acceptable format the result is empty, so callers must test it before dereferencing.
  EXPECT_FALSE(chosen(F{rgb565}));
  EXPECT_FALSE(chosen(F{}));
}

// A maximum of 0 is Vulkan's way of saying that there is no upper limit.
VkSurfaceCapabilitiesKHR caps(uint32_t min_count, uint32_t max_count) {
  VkSurfaceCapabilitiesKHR c{};
  c.minImageCount = min_count;
  c.maxImageCount = max_count;
  c.currentExtent = {800, 600};
  return c;
}

TEST(PresentRules, ImageCount) {
  struct Case {
    uint32_t min, max, expected;
  };
  // The rule is at least three images, or the minimum if that is larger, cut to a non-zero
  // maximum: {2, 0} gives 3, {5, 0} gives 5, {1, 2} gives 2 and {6, 5} gives 5.
  const Case cases[] = {{2, 8, 3}, {2, 0, 3}, {4, 4, 4}, {5, 0, 5}, {1, 2, 2}, {3, 3, 3}, {6, 5, 5}};
  for (const auto& c : cases) EXPECT_EQ(swapchain_image_count(caps(c.min, c.max)), c.expected) << c.min << "/" << c.max;
}

TEST(PresentRules, Extent) {
  VkSurfaceCapabilitiesKHR c = caps(2, 0);
  EXPECT_EQ(swapchain_extent(c).width, 800u);
  EXPECT_EQ(swapchain_extent(c).height, 600u);
  // All bits set means that the surface takes its size from the swapchain; the 1280x720 default
  // then applies, clamped per axis to the image extent limits.
  c.currentExtent = {0xFFFFFFFFu, 0xFFFFFFFFu};
  c.minImageExtent = {1, 1};
  c.maxImageExtent = {4096, 4096};
  EXPECT_EQ(swapchain_extent(c).width, 1280u);
  EXPECT_EQ(swapchain_extent(c).height, 720u);
  c.maxImageExtent = {1024, 512};
  EXPECT_EQ(swapchain_extent(c).width, 1024u);
  EXPECT_EQ(swapchain_extent(c).height, 512u);
  // Now the minimum decides: 1280 rises to 2000 and 720 to 800.
  c.minImageExtent = {2000, 800};
  c.maxImageExtent = {4096, 4096};
  EXPECT_EQ(swapchain_extent(c).width, 2000u);
  EXPECT_EQ(swapchain_extent(c).height, 800u);
}

TEST(PresentRules, AZeroExtentIsNoPresentableSurface) {
  struct Case {
    const char* what;
    VkExtent2D current, min, max;
    bool presentable;
  };
  constexpr VkExtent2D kAny{0xFFFFFFFFu, 0xFFFFFFFFu};
  const Case cases[] = {
      {"a minimised window", {0, 0}, {0, 0}, {0, 0}, false},
      {"no width", {0, 720}, {0, 0}, {4096, 4096}, false},
      {"no height", {1280, 0}, {0, 0}, {4096, 4096}, false},
      {"left to the swapchain, limits of 0", kAny, {0, 0}, {0, 0}, false},
      {"a one-pixel window", {1, 1}, {1, 1}, {1, 1}, true},
      {"left to the swapchain", kAny, {1, 1}, {4096, 4096}, true},
  };
  for (const Case& c : cases) {
    VkSurfaceCapabilitiesKHR caps{};
    caps.currentExtent = c.current;
    caps.minImageExtent = c.min;
    caps.maxImageExtent = c.max;
    EXPECT_EQ(surface_presentable(caps), c.presentable) << c.what;
  }
}

// The copy needs transfer-destination images and the window is opaque; a
// surface that offers less keeps the scenes off screen.
TEST(PresentRules, SurfaceMustTakeTheCopy) {
  struct Case {
    VkImageUsageFlags usage;
    VkCompositeAlphaFlagsKHR alpha;
    bool supported;
  };
  constexpr VkImageUsageFlags kColour = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  constexpr VkImageUsageFlags kCopy = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  // Extra usage or alpha bits do no harm; each false row lacks exactly one of the three required
  // bits.
  const Case cases[] = {
      {kColour | kCopy, VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, true},
      {kColour | kCopy | VK_IMAGE_USAGE_STORAGE_BIT,
       VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR | VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, true},
      {kColour, VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, false},
      {kCopy, VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, false},
      {kColour | kCopy, VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR | VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, false},
  };
  for (const Case& c : cases) {
    VkSurfaceCapabilitiesKHR caps{};
    caps.supportedUsageFlags = c.usage;
    caps.supportedCompositeAlpha = c.alpha;
    EXPECT_EQ(swapchain_supported(caps), c.supported) << "usage " << c.usage << ", alpha " << c.alpha;
  }
}

TEST(PresentRules, Texts) {
  EXPECT_EQ(scene_window_title("RT Shadows", "1440p"), "Zembrik Benchmark \u2014 RT Shadows 1440p");
  EXPECT_EQ(scene_window_title("Sustained 60 s", "1080p"), "Zembrik Benchmark \u2014 Sustained 60 s 1080p");
  EXPECT_EQ(presenter_status_line(std::nullopt), "FPS scenes stay off screen: no presentable surface on this device");
  EXPECT_EQ(presenting_line(VK_PRESENT_MODE_MAILBOX_KHR, {1280, 720}),
            "FPS scenes present on screen (MAILBOX present mode, 1280x720 window)");
}

}  // namespace
// The rate in the title: the frames that ended since the last title over
// the time since it, at most once a second, with tenths below ten.
TEST(PresentRules, TitleFollowsTheRateAtMostOnceASecond) {
  RateTitle title("Overdraw", "1440p", 100.0);
  EXPECT_EQ(title.first(), "Zembrik Benchmark \u2014 Overdraw 1440p");
  const struct {
    double frame_end;
    std::optional<std::string> shown;
  } frames[] = {
      {100.4, std::nullopt},
      {100.8, std::nullopt},
      {101.3, "Zembrik Benchmark \u2014 Overdraw 1440p \u2014 2.3 fps"},  // 3 frames in 1.3 s
      {101.9, std::nullopt},
      {102.0, std::nullopt},
      {102.3, "Zembrik Benchmark \u2014 Overdraw 1440p \u2014 3.0 fps"},
  };
  for (const auto& f : frames) EXPECT_EQ(title.after_frame(f.frame_end), f.shown) << f.frame_end;

  RateTitle fast("Instancing", "1080p", 0);
  std::optional<std::string> last;
  for (int i = 1; i <= 125; ++i) {
    if (auto t = fast.after_frame(i * 0.008)) last = t;
  }
  EXPECT_EQ(last, "Zembrik Benchmark \u2014 Instancing 1080p \u2014 125 fps");
}

}  // namespace hv
