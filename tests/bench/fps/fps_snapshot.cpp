// Writes one PNG per scene from its first timed frame (counter 10), for
// looking at what the benchmark draws:
//   fps_snapshot OUTPUT_DIR [WIDTH HEIGHT]     (default 1920 1080)

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "bench/fps/frame_capture.h"
#include "bench/fps/raster_scenes.h"
#include "bench/fps/scene_context.h"
#include "bench/fps/scene_suite.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

constexpr uint32_t kStandardFrame = 10;

// Accepts a whole decimal number from 1 to 16384. Comparing p with the end rejects trailing text
// such as "12x". The number is stored before the range check, so out can change even when the
// result is false.
bool parse(std::string_view text, uint32_t& out) {
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size() && out > 0 && out <= 16384;
}

bool write_png(const std::filesystem::path& dir, std::string name, const hv::CapturedImage& image) {
  // Spaces become underscores, so "RT Shadows" is written to RT_Shadows.png.
  for (char& c : name) {
    if (c == ' ') c = '_';
  }
  const std::filesystem::path path = dir / (name + ".png");
  // Four bytes per pixel without row padding: a width of 1920 gives a stride of 7680 bytes. stb
  // returns 0 on failure.
  const bool ok = stbi_write_png(path.c_str(), static_cast<int>(image.width), static_cast<int>(image.height), 4,
                                 image.rgba.data(), static_cast<int>(image.width * 4)) != 0;
  std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "wrote" : "could not write", path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  hv::FpsResolution resolution{"1080p", 1920, 1080};
  // The argc test comes first, so argv[2] and argv[3] are read only when they exist. Usage errors
  // exit with 2, rendering or writing errors with 1.
  if (argc != 2 && !(argc == 4 && parse(argv[2], resolution.width) && parse(argv[3], resolution.height))) {
    std::fprintf(stderr, "usage: fps_snapshot OUTPUT_DIR [WIDTH HEIGHT]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  // With the error_code overload a missing path yields false and no exception.
  if (!std::filesystem::is_directory(dir, ec)) {
    std::fprintf(stderr, "%s is not a folder\n", argv[1]);
    return 2;
  }
  const hv::FpsConfig config;
  auto ctx = hv::open_scene_context(resolution, false, config);
  if (!ctx) {
    std::fprintf(stderr, "no Vulkan scene context\n");
    return 1;
  }
  std::optional<hv::Presenter> off_screen;
  bool ok = true;
  for (size_t i = 0; i < hv::kRasterScenes.size(); ++i) {
    const auto scene = static_cast<hv::RasterScene>(i);
    auto pipeline = hv::create_scene_pipeline(*ctx, scene);
    if (!pipeline) return 1;
    const hv::SceneDraw draw = hv::scene_draw(*ctx, scene, pipeline->get());
    // Counter 10 gives an animation time of 10 * 0.016 = 0.16.
    hv::write_scene_uniform(*ctx, draw.view_proj, static_cast<float>(kStandardFrame) * 0.016f);
    auto image = hv::render_frame(*ctx, off_screen, draw) ? hv::capture_colour_target(*ctx) : std::nullopt;
    // ok stands last so that an earlier failure does not stop this image from being written.
    ok = image && write_png(dir, draw.name, *image) && ok;
  }
  auto rt = hv::build_rt_resources(*ctx);
  if (!rt) {
    std::fprintf(stderr, "ray tracing unavailable: %s\n", rt.error().c_str());
    return 1;
  }
  for (auto [mode, name] :
       {std::pair{hv::RtMode::Reflections, "RT Reflections"}, {hv::RtMode::Shadows, "RT Shadows"}}) {
    // The ray-traced path takes the frame counter itself, so no scene uniform is written here.
    auto image = hv::render_rt_frame(*ctx, *rt, off_screen, mode, kStandardFrame) ? hv::capture_rt_image(*ctx, *rt)
                                                                                  : std::nullopt;
    ok = image && write_png(dir, name, *image) && ok;
  }
  return ok ? 0 : 1;
}
