#pragma once
// The window's picture of itself: a 24-bit Windows bitmap, rows bottom-up.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hv {

// Pixels in rows from the top, four bytes per pixel: red, green, blue, alpha.
struct ScreenImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

// 3 bytes per pixel, padded to a multiple of 4.
uint32_t bmp_row_size(uint32_t width);

// The whole file: 14-byte file header, 40-byte information header, then the
// rows from the bottom of the image up, each pixel blue, green, red, alpha
// dropped. An image whose pixel data is shorter than its size says is an
// empty result.
std::vector<uint8_t> encode_bmp(const ScreenImage& image);

// Writes the bitmap to `path` (created or replaced) and reports the outcome
// on standard error: "screenshot written to {}" or "screenshot failed: {}".
// The done flag is set either way, after the file has been handled.
void write_screenshot(const std::filesystem::path& path, const ScreenImage& image, std::atomic<bool>& done);

}  // namespace hv
