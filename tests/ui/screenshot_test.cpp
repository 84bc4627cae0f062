/*
 * Checks how screenshots are encoded as BMP and saved to disk. The encoding tests build small RGBA
 * images in memory, then read the header fields and pixel bytes back by offset and compare them
 * with literal numbers. The saving tests go through real paths and look at what a caller can
 * observe: the bytes on disk, the single diagnostic line, and the done flag, which has to be set
 * on failure as well as on success.
 */
#include "ui/screenshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "support/file_contents.h"

namespace hv {
namespace {

// Fields are little-endian and can start at offsets such as 2 that are not multiples of four, so
// the value is built byte by byte. The top byte is cast first because 128 or more shifted left by
// 24 does not fit in an int.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t u16_at(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

ScreenImage solid(uint32_t width, uint32_t height) {
  return {width, height, std::vector<uint8_t>(size_t(width) * height * 4, 0x7f)};
}

TEST(Bmp, HeadersAndSizesFollowTheWidth) {
  struct Case {
    uint32_t width, height, row_size;
  };
  // Three bytes per pixel, rounded up to a multiple of four: 1001 gives 3003, so 3004, and 2 gives
  // 6, so 8. The widths cover zero to three padding bytes.
  for (const Case& c : {Case{1000, 3, 3000}, Case{1001, 3, 3004}, Case{1, 2, 4}, Case{2, 1, 8}, Case{3, 5, 12},
                        Case{880, 840, 2640}}) {
    const std::vector<uint8_t> bmp = encode_bmp(solid(c.width, c.height));
    SCOPED_TRACE(c.width);
    EXPECT_EQ(bmp_row_size(c.width), c.row_size);
    // Stops here on a wrong size, since the reads below index without a bounds check. 54 is 14
    // bytes of file header plus 40 of info header.
    ASSERT_EQ(bmp.size(), 54u + size_t(c.height) * c.row_size);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(u32_at(bmp, 2), bmp.size());
    EXPECT_EQ(u32_at(bmp, 6), 0u);
    EXPECT_EQ(u32_at(bmp, 10), 54u);
    EXPECT_EQ(u32_at(bmp, 14), 40u);
    EXPECT_EQ(u32_at(bmp, 18), c.width);
    EXPECT_EQ(u32_at(bmp, 22), c.height);
    EXPECT_EQ(u16_at(bmp, 26), 1);
    EXPECT_EQ(u16_at(bmp, 28), 24);
    EXPECT_EQ(u32_at(bmp, 30), 0u);
    EXPECT_EQ(u32_at(bmp, 34), c.height * c.row_size);
    EXPECT_EQ(u32_at(bmp, 38), 2835u);
    EXPECT_EQ(u32_at(bmp, 42), 2835u);
    EXPECT_EQ(u32_at(bmp, 46), 0u);
    EXPECT_EQ(u32_at(bmp, 50), 0u);
    // Padding bytes are zero, pixel bytes are not.
    for (uint32_t row = 0; row < c.height; ++row) {
      const size_t start = 54 + size_t(row) * c.row_size;
      for (size_t i = 0; i < c.row_size; ++i) EXPECT_EQ(bmp[start + i], i < 3 * c.width ? 0x7f : 0) << row << " " << i;
    }
  }
}

TEST(Bmp, RowsRunBottomUpAsBlueGreenRed) {
  // Top row: red, green; bottom row: blue, white with a transparent alpha.
  const ScreenImage image{2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0}};
  const std::vector<uint8_t> bmp = encode_bmp(image);
  const std::vector<uint8_t> pixels(bmp.begin() + 54, bmp.end());
  EXPECT_EQ(pixels, (std::vector<uint8_t>{255, 0, 0, 255, 255, 255, 0, 0,  // bottom: blue, white, padding
                                          0, 0, 255, 0, 255, 0, 0, 0}));   // top: red, green, padding
}

TEST(Bmp, ImageShorterThanItsSizeGivesNothing) {
  ScreenImage image = solid(4, 4);
  // Leaves 63 of the 64 bytes that 4 by 4 pixels need.
  image.rgba.pop_back();
  EXPECT_TRUE(encode_bmp(image).empty());
}

struct CapturedLines {
  std::vector<std::string> lines;
  // Declared after lines, so it is destroyed first and cannot write to a dead vector. It captures
  // this, so the object must stay where it was built.
  ScopedDiagnosticSink sink{[this](std::string_view l) { lines.emplace_back(l); }};
};

TEST(WriteScreenshot, WritesTheFileAndSaysWhere) {
  const auto path = std::filesystem::temp_directory_path() / ("hv-shot-" + std::to_string(::getpid()) + ".bmp");
  {
    // The inner block closes the stream, so the old text is on disk before the new picture
    // replaces it; the byte comparison below fails if any is left.
    std::ofstream old(path);
    old << "an older file, longer than the new one would be if it were only appended to";
  }
  CapturedLines captured;
  std::atomic<bool> done{false};
  write_screenshot(path, solid(3, 2), done);
  EXPECT_TRUE(done);
  EXPECT_EQ(captured.lines, std::vector<std::string>{"screenshot written to " + path.string()});
  const std::string bytes = testing::file_contents(path);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), encode_bmp(solid(3, 2)));
  std::filesystem::remove(path);
}

TEST(WriteScreenshot, FailureIsReportedAndStillEndsTheWait) {
  struct Case {
    const char* path;
    const char* line;
  };
  for (const Case& c : {Case{"/nonexistent-folder-of-hv/shot.bmp", "screenshot failed: No such file or directory"},
                        // Opens, then every write fails.
                        Case{"/dev/full", "screenshot failed: No space left on device"}}) {
    CapturedLines captured;
    std::atomic<bool> done{false};
    write_screenshot(c.path, solid(300, 200), done);
    EXPECT_TRUE(done) << c.path;
    EXPECT_EQ(captured.lines, std::vector<std::string>{c.line});
  }
}

}  // namespace
}  // namespace hv
