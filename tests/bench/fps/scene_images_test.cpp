// One frame of every scene at a small target, checked against an
// independent CPU rendering at probe pixels: a wrong camera, a missing
// vertex flip, a wrong blend or a ray-tracing miss moves or recolours what
// the probes see.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "bench/fps/frame_capture.h"
#include "bench/fps/frame_timing.h"
#include "bench/fps/raster_scenes.h"
#include "bench/fps/rt_resources.h"
#include "bench/fps/scene_context.h"
#include "scene_reference.h"
#include "support/vulkan_validation.h"

namespace hv {
namespace {

using hv::testing::to_unorm8;
using hv::testing::V3;

constexpr uint32_t kWidth = 128;
constexpr uint32_t kHeight = 72;

struct Probe {
  uint32_t x, y;
};

std::vector<Probe> probes(int cols, int rows) {
  std::vector<Probe> out;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      out.push_back(
          {static_cast<uint32_t>((c + 0.5) * kWidth / cols), static_cast<uint32_t>((r + 0.5) * kHeight / rows)});
    }
  }
  return out;
}

std::string pixel_text(const uint8_t* p) { return fmt::format("({}, {}, {})", p[0], p[1], p[2]); }

// Each channel of the GPU pixel within [lo - slack, hi + slack] of the
// reference range, in 8-bit steps.
bool within(const uint8_t* gpu, const V3& lo, const V3& hi, int slack) {
  for (int k = 0; k < 3; ++k) {
    if (gpu[k] < to_unorm8(lo[k]) - slack || gpu[k] > to_unorm8(hi[k]) + slack) return false;
  }
  return true;
}

class SceneImages : public hv::testing::ValidatedGpuTest {
 protected:
  void SetUp() override {
    ValidatedGpuTest::SetUp();
    ctx_ = open_scene_context({"test", kWidth, kHeight}, false, config_);
    ASSERT_TRUE(ctx_);
  }
  void TearDown() override {
    ctx_.reset();
    ValidatedGpuTest::TearDown();
  }

  CapturedImage render(RasterScene scene, uint32_t counter) {
    auto pipeline = create_scene_pipeline(*ctx_, scene);
    EXPECT_TRUE(pipeline);
    if (!pipeline) return {};
    const SceneDraw draw = scene_draw(*ctx_, scene, pipeline->get());
    write_scene_uniform(*ctx_, draw.view_proj, animation_time(counter));
    EXPECT_TRUE(render_frame(*ctx_, off_screen_, draw));
    auto image = capture_colour_target(*ctx_);
    EXPECT_TRUE(image);
    return image ? std::move(*image) : CapturedImage{};
  }

  // Grid cubes at time 0 (no spin): each stable probe sees the cube the CPU
  // ray meets, shaded alike, or the clear colour where it meets none. The
  // reference camera is given here, not read from the scene table, so a
  // wrong eye in the table shows.
  void check_cubes(RasterScene scene, const GridShape& shape, const std::array<float, 3>& eye) {
    const CapturedImage image = render(scene, 0);
    ASSERT_EQ(image.rgba.size(), size_t{kWidth} * kHeight * 4);
    const auto grid = instance_grid(shape);
    const V3 forward = [&] {
      const double len = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
      return V3{-eye[0] / len, -eye[1] / len, -eye[2] / len};
    }();
    int stable = 0, hits = 0;
    for (const Probe& p : probes(8, 5)) {
      auto trace = [&](double dx, double dy) {
        return hv::testing::trace_grid(
            grid, hv::testing::raster_ray(eye, p.x + 0.5 + dx, p.y + 0.5 + dy, kWidth, kHeight), forward);
      };
      const auto centre = trace(0, 0);
      bool same = true;
      for (auto [dx, dy] : {std::pair{-0.35, -0.35}, {0.35, -0.35}, {-0.35, 0.35}, {0.35, 0.35}}) {
        const auto near = trace(dx, dy);
        same = same && near.has_value() == centre.has_value() &&
               (!centre || (near->instance == centre->instance && near->normal == centre->normal));
      }
      if (!same) continue;  // an edge runs through the pixel
      ++stable;
      const uint8_t* gpu = image.pixel(p.x, p.y);
      if (!centre) {
        EXPECT_TRUE(within(gpu, {0.02, 0.03, 0.05}, {0.02, 0.03, 0.05}, 1))
            << name_of(scene).name << " background at " << p.x << "," << p.y << " is " << pixel_text(gpu);
        continue;
      }
      ++hits;
      const auto& colour = grid[centre->instance].colour;
      V3 lo, hi;
      if (scene == RasterScene::Lighting) {
        lo = hi = hv::testing::shade_lit(colour, centre->normal, centre->point, 0);
      } else {
        lo = hv::testing::shade_cube(colour, centre->normal, 0);
        hi = {lo[0] + colour[0] * 0.045, lo[1] + colour[1] * 0.045, lo[2] + colour[2] * 0.045};  // grain
      }
      EXPECT_TRUE(within(gpu, lo, hi, 3)) << name_of(scene).name << " cube " << centre->instance << " at " << p.x << ","
                                          << p.y << ": GPU " << pixel_text(gpu) << ", reference " << to_unorm8(lo[0])
                                          << "," << to_unorm8(lo[1]) << "," << to_unorm8(lo[2]);
    }
    EXPECT_GE(stable, 20) << "too few probes away from cube edges";
    EXPECT_GE(hits, 10);
  }

  FpsConfig config_;  // the standard geometry
  std::optional<SceneContext> ctx_;
  std::optional<Presenter> off_screen_;
};

TEST_F(SceneImages, Instancing) { check_cubes(RasterScene::Instancing, kInstancingGrid, {0, 3, 14}); }

TEST_F(SceneImages, Lighting) { check_cubes(RasterScene::Lighting, kLightingGrid, {0, 0, 11}); }

TEST_F(SceneImages, OverdrawBlendsEveryLayer) {
  const uint32_t counter = 10;
  const CapturedImage image = render(RasterScene::Overdraw, counter);
  ASSERT_FALSE(image.rgba.empty());
  for (const Probe& p : probes(8, 5)) {
    const V3 ref = hv::testing::overdraw_pixel(p.x + 0.5, p.y + 0.5, kWidth, kHeight, animation_time(counter));
    const uint8_t* gpu = image.pixel(p.x, p.y);
    // The target rounds to 8 bits after every layer; the error of one store
    // decays by 0.9 per later layer, so it adds up to at most 5 steps.
    EXPECT_TRUE(within(gpu, ref, ref, 5)) << p.x << "," << p.y << ": GPU " << pixel_text(gpu) << ", reference "
                                          << to_unorm8(ref[0]) << "," << to_unorm8(ref[1]) << "," << to_unorm8(ref[2]);
  }
}

TEST_F(SceneImages, ParticlesAddUp) {
  const CapturedImage image = render(RasterScene::Particles, 0);
  ASSERT_FALSE(image.rgba.empty());
  const auto dots = particles(config_.particles);
  const std::array<float, 3> eye{0, 3, 14};
  int lit = 0;
  for (const Probe& p : probes(8, 5)) {
    const auto sum =
        hv::testing::particles_pixel(dots, hv::testing::raster_ray(eye, p.x + 0.5, p.y + 0.5, kWidth, kHeight));
    lit += sum.contributions > 0;
    // Every additive store rounds to 8 bits.
    const int slack = 2 + (sum.contributions + 1) / 2;
    const uint8_t* gpu = image.pixel(p.x, p.y);
    EXPECT_TRUE(within(gpu, sum.colour, sum.colour, slack))
        << p.x << "," << p.y << " (" << sum.contributions << " particles): GPU " << pixel_text(gpu) << ", reference "
        << to_unorm8(sum.colour[0]) << "," << to_unorm8(sum.colour[1]) << "," << to_unorm8(sum.colour[2]);
  }
  EXPECT_GE(lit, 10);
}

// The traced image at each frame counter against the CPU reference; the
// shadow scene's light moves with the animation time.
void check_rt(const SceneContext& ctx, RtMode mode, std::initializer_list<uint32_t> counters) {
  const auto rt = build_rt_resources(ctx);
  ASSERT_TRUE(rt) << rt.error();
  const RtGeometry geometry = rt_scene_geometry();
  std::optional<Presenter> off_screen;
  for (const uint32_t counter : counters) {
    SCOPED_TRACE(::testing::Message() << "frame counter " << counter);
    ASSERT_TRUE(render_rt_frame(ctx, *rt, off_screen, mode, counter));
    const auto image = capture_rt_image(ctx, *rt);
    ASSERT_TRUE(image);
    const double time = animation_time(counter);
    int stable = 0;
    for (const Probe& p : probes(12, 7)) {
      const V3 centre = hv::testing::rt_pixel(geometry, mode, p.x + 0.5, p.y + 0.5, kWidth, kHeight, time);
      bool same = true;
      for (auto [dx, dy] : {std::pair{-0.3, -0.3}, {0.3, 0.3}}) {
        const V3 near = hv::testing::rt_pixel(geometry, mode, p.x + 0.5 + dx, p.y + 0.5 + dy, kWidth, kHeight, time);
        for (int k = 0; k < 3; ++k) same = same && std::abs(to_unorm8(near[k]) - to_unorm8(centre[k])) <= 4;
      }
      if (!same) continue;  // an edge, a checker line or a shadow border runs through the pixel
      ++stable;
      const uint8_t* gpu = image->pixel(p.x, p.y);
      EXPECT_TRUE(within(gpu, centre, centre, 3))
          << (mode == RtMode::Shadows ? "shadows" : "reflections") << " at " << p.x << "," << p.y << ": GPU "
          << pixel_text(gpu) << ", reference " << to_unorm8(centre[0]) << "," << to_unorm8(centre[1]) << ","
          << to_unorm8(centre[2]);
      EXPECT_EQ(gpu[3], 255);
    }
    EXPECT_GE(stable, 20);
  }
}

TEST_F(SceneImages, RtReflections) { check_rt(*ctx_, RtMode::Reflections, {0}); }

// Counter 100 is 1.6 s of animation: the light has swung 1.6 units along x.
TEST_F(SceneImages, RtShadows) { check_rt(*ctx_, RtMode::Shadows, {0, 100}); }

}  // namespace
}  // namespace hv
