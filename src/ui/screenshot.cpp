/*
 * Encodes an RGBA image as a bitmap in memory and writes it to disk in one go. write_screenshot
 * calls encode_bmp, takes an empty result as an incomplete image, and raises the shared done flag
 * as its last step, after success and failure alike.
 */
#include "ui/screenshot.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/diagnostics.h"

namespace hv {
namespace {

// 14 bytes of file header plus 40 of information header; also the offset at which the pixel rows
// begin.
constexpr uint32_t kHeadersBytes = 54;

// Stores the low byte first, as the format requires, whatever the byte order of the machine. The
// caller makes sure that the bytes exist.
void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

uint32_t bmp_row_size(uint32_t width) {
  const uint32_t bytes = 3 * width;
  // The outer remainder turns a padding of 4 into 0. Width 2 has 6 bytes and gets 2 more, making
  // 8; width 4 has 12 and gets none.
  return bytes + (4 - bytes % 4) % 4;
}

std::vector<uint8_t> encode_bmp(const ScreenImage& image) {
  // Multiplied in 64 bits, because 65536 by 65536 pixels would wrap to 0 in 32 bits and pass the
  // size check.
  const uint64_t pixels = uint64_t(image.width) * image.height;
  const uint64_t image_bytes = uint64_t(bmp_row_size(image.width)) * image.height;
  // The headers hold sizes as 32-bit numbers and the height as a signed one.
  if (image.rgba.size() < pixels * 4 || kHeadersBytes + image_bytes > UINT32_MAX || image.height > INT32_MAX ||
      image.width > INT32_MAX) {
    return {};
  }
  // The zero fill also supplies the row padding and the header fields not set below, such as
  // compression.
  std::vector<uint8_t> out(kHeadersBytes + image_bytes, 0);
  out[0] = 'B';
  out[1] = 'M';
  put32(out, 2, static_cast<uint32_t>(out.size()));
  put32(out, 10, kHeadersBytes);
  put32(out, 14, 40);
  put32(out, 18, image.width);
  put32(out, 22, image.height);
  put16(out, 26, 1);
  put16(out, 28, 24);
  put32(out, 34, static_cast<uint32_t>(image_bytes));
  put32(out, 38, 2835);  // 72 dpi
  put32(out, 42, 2835);

  const uint32_t row_size = bmp_row_size(image.width);
  // A positive height in the header means bottom-up rows: with height 3, file row 0 is read from
  // source row 2.
  for (uint32_t row = 0; row < image.height; ++row) {
    const uint8_t* src = image.rgba.data() + size_t(image.height - 1 - row) * image.width * 4;
    uint8_t* dst = out.data() + kHeadersBytes + size_t(row) * row_size;
    for (uint32_t x = 0; x < image.width; ++x, src += 4, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
  return out;
}

void write_screenshot(const std::filesystem::path& path, const ScreenImage& image, std::atomic<bool>& done) {
  const std::vector<uint8_t> bytes = encode_bmp(image);
  std::string error;
  if (bytes.empty()) {
    error = "the window image is incomplete";
  } else {
    // Cleared first, so that an old error from elsewhere is not reported as the reason for this
    // failure.
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so a write that fails only then is still caught by the
    // check below.
    if (out) out.close();
    if (!out) error = errno != 0 ? std::strerror(errno) : "the file could not be written";
  }
  diagnostic(error.empty() ? fmt::format("screenshot written to {}", path.string())
                           : fmt::format("screenshot failed: {}", error));
  done.store(true);
}

}  // namespace hv
